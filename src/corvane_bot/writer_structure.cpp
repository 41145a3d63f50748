// The writer's structure and asset operations: channels, roles, emojis, stickers and the
// community's name, icon and banner.
#include <stdexcept>

#include "corvane/errors.hpp"
#include "corvane/image_data.hpp"
#include "net/log.hpp"
#include "src/corvane_bot/held_permissions.hpp"
#include "src/corvane_bot/writer.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

// The service's answer to a bit the bot may not grant: a 403 saying permissions are missing
// (by name or by its number); any other refusal is reported as it is.
bool refused_for_permissions(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const corvane::HTTPException& e) {
        return e.status == 403 && (e.code == "MISSING_PERMISSIONS" || e.code == "50013");
    } catch (...) {
        return false;
    }
}

std::string created_id(const nlohmann::ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("id")) throw std::runtime_error("The service's reply holds no id");
    return id_text(reply["id"]);
}

}  // namespace

net::awaitable<std::string> CorvaneWriter::create_channel(std::string name, std::string topic, int type,
                                                          std::optional<std::string> parent_id, bool nsfw,
                                                          std::optional<int> bitrate, std::optional<int> user_limit) {
    auto& http = rest();
    std::optional<std::string> sent_topic;
    if (!topic.empty()) sent_topic = std::move(topic);
    std::optional<corvane::Snowflake> parent;
    if (parent_id) parent = corvane::Snowflake(*parent_id);
    Json reply;
    reply = co_await http.create_guild_channel(community_id, std::move(name), type, std::move(sent_topic), bitrate,
                                               user_limit, std::nullopt, std::move(parent), nsfw);
    co_return created_id(reply);
}

net::awaitable<void> CorvaneWriter::set_channel_nsfw(std::string channel_id, bool nsfw) {
    auto& http = rest();
    co_await http.modify_channel(std::move(channel_id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, nsfw);
}

net::awaitable<bool> CorvaneWriter::move_channel(std::string channel_id, std::optional<std::string> parent_id) {
    auto& http = rest();
    if (parent_id) {
        co_await http.modify_channel(std::move(channel_id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     corvane::Snowflake(*parent_id));
    } else {
        // Only an explicit null takes a channel out of its category; an absent member changes nothing.
        Json extra{{"parent_id", nullptr}};
        co_await http.modify_channel(std::move(channel_id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::move(extra));
    }
    co_return true;
}

net::awaitable<nlohmann::ordered_json> CorvaneWriter::get_channels() {
    auto& http = rest();
    co_return co_await http.get_guild_channels(community_id);
}

net::awaitable<nlohmann::ordered_json> CorvaneWriter::get_roles() {
    auto& http = rest();
    co_return co_await http.get_guild_roles(community_id);
}

net::awaitable<nlohmann::ordered_json> CorvaneWriter::get_emojis() {
    auto& http = rest();
    co_return co_await http.get_guild_emojis(community_id);
}

net::awaitable<nlohmann::ordered_json> CorvaneWriter::get_stickers() {
    auto& http = rest();
    co_return co_await http.get_guild_stickers(community_id);
}

net::awaitable<void> CorvaneWriter::set_permission_overwrite(ChannelId channel_id, OverwriteId overwrite_id, int type,
                                                             PermissionBits bits) {
    auto& http = rest();
    co_await http.edit_channel_permissions(std::move(channel_id).str(), std::move(overwrite_id).str(),
                                           corvane::Snowflake(std::move(bits.allow)),
                                           corvane::Snowflake(std::move(bits.deny)), type);
}

net::awaitable<std::string> CorvaneWriter::create_role(std::string name, long long color, bool hoist, bool mentionable,
                                                       std::optional<std::string> permissions) {
    last_failure_.clear();
    last_permissions_left_out_ = 0;
    std::string id;
    std::exception_ptr failure;
    try {
        auto& http = rest();
        std::optional<corvane::Snowflake> bits;
        if (permissions) bits = corvane::Snowflake(*permissions);
        Json reply;
        reply = co_await http.create_guild_role(community_id, name, std::move(bits), color, hoist, mentionable);
        id = created_id(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && permissions && refused_for_permissions(failure)) {
        // The service lets a bot grant only bits it holds itself: a role it would refuse
        // outright still helps the copy (overwrites name it), with what the bot can give.
        std::exception_ptr retry_failure;
        try {
            auto& http = rest();
            Json roles;
            roles = co_await http.get_guild_roles(community_id);
            Json me;
            me = co_await http.get_current_user();
            Json member;
            member = co_await http.get_guild_member(community_id, corvane::Snowflake(id_text(me.at("id"))));
            const std::uint64_t wanted = permission_bits(Json(*permissions));
            const std::uint64_t kept = wanted & held_permissions(roles, community_id, member);
            if (kept != wanted) {
                loggers::writer().warning("Role '{}' is refused the permissions {:#x}; creating it without them", name,
                                          wanted & ~kept);
                Json reply;
                reply = co_await http.create_guild_role(community_id, name, corvane::Snowflake(std::to_string(kept)),
                                                        color, hoist, mentionable);
                id = created_id(reply);
                last_permissions_left_out_ = wanted & ~kept;
                failure = nullptr;
            }
        } catch (...) {
            retry_failure = std::current_exception();
        }
        if (retry_failure && net::is_cancellation(retry_failure)) std::rethrow_exception(retry_failure);
        if (retry_failure)
            loggers::writer().error("Role '{}' could not be retried with fewer permissions: {}", name,
                                    failure_text(retry_failure));
    }
    if (failure) {
        if (net::is_cancellation(failure)) std::rethrow_exception(failure);
        last_failure_ = failure_text(failure);
        out_.print_line("Failed to copy role " + name + ": " + last_failure_);
        co_return std::string();
    }
    co_return id;
}

net::awaitable<std::string> CorvaneWriter::create_emoji(std::string name, std::string image) {
    co_return co_await create_asset("emoji", std::move(name), std::move(image));
}

net::awaitable<std::string> CorvaneWriter::create_sticker(std::string name, std::string image) {
    co_return co_await create_asset("sticker", std::move(name), std::move(image));
}

net::awaitable<std::string> CorvaneWriter::create_asset(std::string kind, std::string name, std::string image) {
    last_failure_.clear();
    std::string id;
    std::exception_ptr failure;
    try {
        auto& http = rest();
        Json reply;
        if (kind == "emoji")
            reply = co_await http.create_guild_emoji(community_id, name, std::move(image));
        else
            reply = co_await http.create_guild_sticker(community_id, name, std::move(image));
        id = created_id(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure)) std::rethrow_exception(failure);
        last_failure_ = failure_text(failure);
        loggers::writer().error("Failed to copy {} '{}': {}{}", kind, name, last_failure_, failure_trace(failure));
        co_return std::string();
    }
    co_return id;
}

net::awaitable<void> CorvaneWriter::update_guild_metadata(std::optional<std::string> name,
                                                          std::optional<std::string> icon,
                                                          std::optional<std::string> banner) {
    last_failure_.clear();
    std::exception_ptr failure;
    try {
        auto& http = rest();
        Json extra = nullptr;
        // The REST client labels icons itself (PNG or JPEG only); a banner may be a GIF.
        if (banner && !banner->empty())
            extra = Json{{"banner", corvane::image_data_uri(*banner, corvane::ImageKinds::PNG_JPEG_GIF)}};
        co_await http.modify_guild(community_id, std::move(name), std::move(icon), std::move(extra));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure)) std::rethrow_exception(failure);
        last_failure_ = failure_text(failure);
        out_.print_line("Failed to update community metadata: " + last_failure_);
    }
}

}  // namespace gravlin
