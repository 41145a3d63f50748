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
    // An exception_ptr cannot be looked into directly, so the failure is thrown again here and
    // sorted by the catch clauses below.
    try {
        std::rethrow_exception(failure);
    } catch (const corvane::HTTPException& e) {
        return e.status == 403 && (e.code == "MISSING_PERMISSIONS" || e.code == "50013");
    } catch (...) {
        // A failure that is not an HTTP answer, such as a lost connection or a reply without an
        // id, is no refusal, so create_role does not try again after it.
        return false;
    }
}

// Throws when the reply is no object or lacks an id. For roles and assets net::contained turns
// that into a failed result; create_channel lets it reach its own caller. Text that comes back
// empty is not an error here: role_made and asset_made deal with it.
std::string created_id(const nlohmann::ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("id")) throw std::runtime_error("The service's reply holds no id");
    return id_text(reply["id"]);
}

// An empty id names nothing the copy could map: nothing counts as made, and the service gave
// no reason to tell.
Written<CreatedRole> role_made(CreatedRole role) {
    if (role.id.empty()) return {};
    return Written<CreatedRole>(std::move(role));
}

// The same rule as role_made, for emojis and stickers.
Written<std::string> asset_made(std::string id) {
    if (id.empty()) return {};
    return Written<std::string>(std::move(id));
}

}  // namespace

// Nothing is contained here, unlike in create_role: a refusal or a reply without an id leaves as
// an exception, and the caller must be ready for it.
net::awaitable<std::string> CorvaneWriter::create_channel(std::string name, std::string topic, int type,
                                                          std::optional<std::string> parent_id, bool nsfw,
                                                          std::optional<int> bitrate, std::optional<int> user_limit) {
    auto& http = rest();
    std::optional<std::string> sent_topic;
    // An empty topic is passed as absent rather than as empty text.
    if (!topic.empty()) sent_topic = std::move(topic);
    std::optional<corvane::Snowflake> parent;
    if (parent_id) parent = corvane::Snowflake(*parent_id);
    Json reply;
    reply = co_await http.create_guild_channel(community_id, std::move(name), type, std::move(sent_topic), bitrate,
                                               user_limit, std::nullopt, std::move(parent), nsfw);
    co_return created_id(reply);
}

// Changes the one flag and passes every other setting as absent. The arguments go by position, so
// the count of nullopts before the flag matters.
net::awaitable<void> CorvaneWriter::set_channel_nsfw(std::string channel_id, bool nsfw) {
    auto& http = rest();
    co_await http.modify_channel(std::move(channel_id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, nsfw);
}

// The result is true whenever the call returns at all; a refused move leaves as an exception, not
// as false.
net::awaitable<bool> CorvaneWriter::move_channel(std::string channel_id, std::optional<std::string> parent_id) {
    auto& http = rest();
    if (parent_id) {
        co_await http.modify_channel(std::move(channel_id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     corvane::Snowflake(*parent_id));
    } else {
        // Only an explicit null takes a channel out of its category; an absent member changes nothing.
        Json extra{{"parent_id", nullptr}};
        // The parent argument stays absent here, since an optional Snowflake can say "not given"
        // but not "null"; the null travels in the extra members instead.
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

// The allowed and denied bits are passed on side by side as the same type, so swapping them would
// still compile and would turn each grant into a denial.
net::awaitable<void> CorvaneWriter::set_permission_overwrite(ChannelId channel_id, OverwriteId overwrite_id, int type,
                                                             PermissionBits bits) {
    auto& http = rest();
    co_await http.edit_channel_permissions(std::move(channel_id).str(), std::move(overwrite_id).str(),
                                           corvane::Snowflake(std::move(bits.allow)),
                                           corvane::Snowflake(std::move(bits.deny)), type);
}

// Tries the role as asked, then at most once more with fewer permissions, and only after a refusal
// over permissions. The number in CreatedRole holds the bits left out: 0 when the first try
// succeeds, since nothing was dropped.
net::awaitable<Written<CreatedRole>> CorvaneWriter::create_role(std::string name, long long color, bool hoist,
                                                                bool mentionable,
                                                                std::optional<std::string> permissions) {
    net::Contained<std::string> made;
    // The arguments are copied, not moved, because the second try and the log line below still
    // need them.
    made = co_await net::contained(post_role(name, color, hoist, mentionable, permissions));
    if (!made.failed()) co_return role_made(CreatedRole{std::move(made).value(), 0});
    if (permissions && refused_for_permissions(made.failure())) {
        // The service lets a bot grant only bits it holds itself: a role it would refuse
        // outright still helps the copy (overwrites name it), with what the bot can give.
        net::Contained<std::optional<CreatedRole>> retried;
        // Three outcomes: a failure is logged, a role is returned, and an empty optional means
        // there was no bit to drop. The first and the last both fall through to the original
        // refusal.
        retried = co_await net::contained(post_role_with_held_bits(name, color, hoist, mentionable, *permissions));
        if (retried.failed())
            loggers::writer().error("Role '{}' could not be retried with fewer permissions: {}", name,
                                    failure_text(retried.failure()));
        else if (retried.value())
            co_return role_made(std::move(*retried.value()));
    }
    // The first refusal is the one worth reading: a retry only follows from it.
    co_return Written<CreatedRole>::failure(failure_text(made.failure()));
}

// One request for a role, shared by both tries. Absent permissions are passed on as absent, which
// differs from "0", a role asked for with no bits.
net::awaitable<std::string> CorvaneWriter::post_role(std::string name, long long color, bool hoist, bool mentionable,
                                                     std::optional<std::string> permissions) {
    auto& http = rest();
    std::optional<corvane::Snowflake> bits;
    if (permissions) bits = corvane::Snowflake(*permissions);
    Json reply;
    reply = co_await http.create_guild_role(community_id, std::move(name), std::move(bits), color, hoist, mentionable);
    co_return created_id(reply);
}

// Works out which of the wanted bits the bot holds, from the community's roles and the bot's own
// membership, and makes the role with those alone. Any failed read throws, and create_role
// contains it.
net::awaitable<std::optional<CreatedRole>> CorvaneWriter::post_role_with_held_bits(std::string name, long long color,
                                                                                   bool hoist, bool mentionable,
                                                                                   std::string permissions) {
    auto& http = rest();
    Json roles;
    roles = co_await http.get_guild_roles(community_id);
    Json me;
    me = co_await http.get_current_user();
    Json member;
    member = co_await http.get_guild_member(community_id, corvane::Snowflake(id_text(me.at("id"))));
    const std::uint64_t wanted = permission_bits(Json(permissions));
    // With wanted 0b1100 and held 0b0101, kept is 0b0100 and the bit reported as left out is
    // 0b1000.
    const std::uint64_t kept = wanted & held_permissions(roles, community_id, member);
    // The bot holds every wanted bit, so a second request would only repeat the refused one.
    if (kept == wanted) co_return std::nullopt;
    loggers::writer().warning("Role '{}' is refused the permissions {:#x}; creating it without them", name,
                              wanted & ~kept);
    std::string id;
    // post_role takes the bits as decimal text. When none are held this sends "0", so the role is
    // still made, without permissions.
    id = co_await post_role(std::move(name), color, hoist, mentionable, std::to_string(kept));
    co_return CreatedRole{std::move(id), wanted & ~kept};
}

net::awaitable<Written<std::string>> CorvaneWriter::create_emoji(std::string name, std::string image) {
    co_return co_await create_asset("emoji", std::move(name), std::move(image));
}

net::awaitable<Written<std::string>> CorvaneWriter::create_sticker(std::string name, std::string image) {
    co_return co_await create_asset("sticker", std::move(name), std::move(image));
}

// The kind serves twice: post_asset picks the request by it, and the log line names it. The image
// is moved because only the request needs it, while kind and name are kept for the log.
net::awaitable<Written<std::string>> CorvaneWriter::create_asset(std::string kind, std::string name,
                                                                 std::string image) {
    net::Contained<std::string> made;
    made = co_await net::contained(post_asset(kind, name, std::move(image)));
    if (!made.failed()) co_return asset_made(std::move(made).value());
    const std::string reason = failure_text(made.failure());
    // Logged here, where the failure's trace is still at hand; what the operator is told is
    // the caller's to decide.
    loggers::writer().error("Failed to copy {} '{}': {}{}", kind, name, reason, failure_trace(made.failure()));
    co_return Written<std::string>::failure(reason);
}

net::awaitable<std::string> CorvaneWriter::post_asset(std::string kind, std::string name, std::string image) {
    auto& http = rest();
    Json reply;
    // Any kind other than "emoji" is sent as a sticker, so a further kind needs its own branch
    // here.
    if (kind == "emoji")
        reply = co_await http.create_guild_emoji(community_id, std::move(name), std::move(image));
    else
        reply = co_await http.create_guild_sticker(community_id, std::move(name), std::move(image));
    co_return created_id(reply);
}

// Name, icon and banner go in one modify_guild call, so a single outcome stands for all three.
net::awaitable<Written<>> CorvaneWriter::update_guild_metadata(std::optional<std::string> name,
                                                               std::optional<std::string> icon,
                                                               std::optional<std::string> banner) {
    net::Contained<void> patched;
    patched = co_await net::contained(patch_guild(std::move(name), std::move(icon), std::move(banner)));
    if (patched.failed()) co_return Written<>::failure(failure_text(patched.failure()));
    co_return Written<>::done();
}

net::awaitable<void> CorvaneWriter::patch_guild(std::optional<std::string> name, std::optional<std::string> icon,
                                                std::optional<std::string> banner) {
    auto& http = rest();
    // Stays null unless there is a banner to send; an absent banner and an empty one are treated
    // alike.
    Json extra = nullptr;
    // The REST client labels icons itself (PNG or JPEG only); a banner may be a GIF.
    if (banner && !banner->empty())
        extra = Json{{"banner", corvane::image_data_uri(*banner, corvane::ImageKinds::PNG_JPEG_GIF)}};
    co_await http.modify_guild(community_id, std::move(name), std::move(icon), std::move(extra));
}

}  // namespace gravlin
