// The engine's channel structure: reconciliation with the target and the structure copy.
#include <set>
#include <unordered_map>
#include <vector>

#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/reconcile.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"

namespace gravlin {

namespace {

using Json = nlohmann::ordered_json;

const net::log::Logger& logger() { return net::log::get("src.core.engine"); }

std::optional<std::string> category_of(const discord::Channel& channel) {
    if (auto id = channel.category_id()) return std::to_string(*id);
    return std::nullopt;
}

// Target channel id -> its parent id; absent for a channel outside any category.
std::unordered_map<std::string, std::optional<std::string>> parent_map(const Json& target_channels) {
    std::unordered_map<std::string, std::optional<std::string>> parents;
    for (const auto& ch : target_channels) {
        if (!ch.is_object() || !ch.contains("id")) continue;
        std::optional<std::string> parent;
        if (auto it = ch.find("parent_id"); it != ch.end() && !it->is_null()) parent = id_text(*it);
        parents[id_text(ch["id"])] = std::move(parent);
    }
    return parents;
}

}  // namespace

net::awaitable<void> MigrationEngine::sync_channel_state() {
    std::vector<discord::Channel> categories;
    categories = co_await discord_reader.get_categories();
    std::vector<discord::Channel> channels;
    channels = co_await discord_reader.get_channels();
    Json target;
    target = co_await corvane_writer.get_channels();

    // Categories and channels share one index: a name may match either kind.
    const TargetIndex index(target);
    const auto categories_count = reconcile(state, categories, index, &MigrationState::get_corvane_category_id,
                                            &MigrationState::set_category_mapping,
                                            &MigrationState::remove_category_mapping);
    const auto channels_count = reconcile(state, channels, index, &MigrationState::get_corvane_channel_id,
                                          &MigrationState::set_channel_mapping, &MigrationState::remove_channel_mapping);
    const int updates = categories_count.added + channels_count.added;
    const int removals = categories_count.removed + channels_count.removed;
    if (updates > 0 || removals > 0)
        logger().info("Channel sync: {} mapped, {} stale mappings removed", updates, removals);
}

net::awaitable<void> MigrationEngine::migrate_channels(ChannelProgress progress_callback, bool force) {
    last_report = {};
    std::vector<discord::Channel> categories;
    categories = co_await discord_reader.get_categories();
    std::vector<discord::Channel> channels;
    channels = co_await discord_reader.get_channels();

    std::vector<const discord::Channel*> missing_categories;
    std::set<std::string> missing_ids;
    for (const auto& category : categories) {
        if (force || !state.get_corvane_category_id(SourceId(category.id))) {
            missing_categories.push_back(&category);
            missing_ids.insert(std::to_string(category.id));
        }
    }

    Json target;
    target = co_await corvane_writer.get_channels();
    const auto parents = parent_map(target);

    // The parent a channel belongs under now: its category's mapping, read when needed so that
    // categories created earlier in this run count.
    auto expected_parent = [this](const discord::Channel& channel) -> std::optional<std::string> {
        auto category = category_of(channel);
        if (!category) return std::nullopt;
        return state.get_corvane_category_id(SourceId(*category));
    };

    std::vector<const discord::Channel*> to_create;
    std::vector<std::pair<const discord::Channel*, std::string>> to_move;
    for (const auto& channel : channels) {
        auto mapped = force ? std::nullopt : state.get_corvane_channel_id(SourceId(channel.id));
        if (!mapped) {
            to_create.push_back(&channel);
            continue;
        }
        auto category = category_of(channel);
        std::optional<std::string> current;
        if (auto it = parents.find(*mapped); it != parents.end()) current = it->second;
        if ((category && missing_ids.contains(*category)) || current != expected_parent(channel))
            to_move.emplace_back(&channel, *mapped);
    }

    const int total = static_cast<int>(missing_categories.size() + to_create.size() + to_move.size());
    last_report.skipped = static_cast<int>(categories.size() + channels.size()) - total;
    if (total == 0) co_return;
    int current = 0;

    // A failing write still ends the whole copy; the report names the item it stopped at.
    std::string under_way;
    std::exception_ptr failure;
    try {
        for (const auto* category : missing_categories) {
            if (!is_running) co_return;
            under_way = "category " + category->name;
            std::string id;
            id = co_await corvane_writer.create_channel(category->name, {}, 4);
            state.set_category_mapping(SourceId(category->id), TargetId(std::move(id)));
            ++last_report.created;
            ++current;
            if (progress_callback) co_await progress_callback("Cat: " + category->name, "Copying", current, total);
            co_await net::sleep(item_delay());
        }

        for (const auto* channel : to_create) {
            if (!is_running) co_return;
            under_way = "channel #" + channel->name;
            std::string id;
            id = co_await corvane_writer.create_channel(channel->name, channel->topic.value_or(""), 0,
                                                        expected_parent(*channel));
            state.set_channel_mapping(SourceId(channel->id), TargetId(std::move(id)));
            ++last_report.created;
            ++current;
            if (progress_callback) co_await progress_callback(channel->name, "Copying", current, total);
            co_await net::sleep(item_delay());
        }

        for (const auto& [channel, target_id] : to_move) {
            if (!is_running) co_return;
            under_way = "channel #" + channel->name + " (moving it)";
            co_await corvane_writer.move_channel(target_id, expected_parent(*channel));
            ++last_report.updated;
            ++current;
            if (progress_callback) co_await progress_callback(channel->name, "Moving", current, total);
            co_await net::sleep(item_delay());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!net::is_cancellation(failure)) last_report.fail(under_way, failure_text(failure));
        std::rethrow_exception(failure);
    }
}

}  // namespace gravlin
