// The engine's channel structure: reconciliation with the target and the structure copy.
#include <vector>

#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/reconcile.hpp"
#include "src/core/structure_plan.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

using Json = nlohmann::ordered_json;


TargetParents parent_map(const Json& target_channels) {
    TargetParents parents;
    for (const auto& ch : target_channels) {
        if (!ch.is_object() || !ch.contains("id")) continue;
        std::optional<std::string> parent;
        if (auto it = ch.find("parent_id"); it != ch.end() && !it->is_null()) parent = id_text(*it);
        parents[id_text(ch["id"])] = std::move(parent);
    }
    return parents;
}

TargetNsfw nsfw_map(const Json& target_channels) {
    TargetNsfw flags;
    for (const auto& ch : target_channels) {
        if (!ch.is_object() || !ch.contains("id")) continue;
        const auto it = ch.find("nsfw");
        flags[id_text(ch["id"])] = it != ch.end() && it->is_boolean() && it->get<bool>();
    }
    return flags;
}

// Carries out the plan's steps in order until the stop flag falls; the first failure passes.
// `under_way` names the item of the step being carried out. `engine`, `plan` and `under_way`
// are the caller's, alive across the call.
net::awaitable<void> carry_out_plan(MigrationEngine& engine, const StructurePlan& plan, ChannelProgress progress_callback,
                               std::string& under_way) {
    auto& state = engine.state;
    auto& writer = engine.corvane_writer;
    auto& report = engine.last_report;
    const int total = static_cast<int>(plan.steps.size());
    int current = 0;
    for (const auto& step : plan.steps) {
        if (!engine.is_running) co_return;
        // Read when the step is carried out: the categories created before it count.
        std::optional<std::string> parent;
        if (step.category) parent = state.get_corvane_category_id(SourceId(*step.category));
        std::string label = step.name;
        std::string status = "Copying";
        switch (step.kind) {
            case StructureStep::Kind::CREATE_CATEGORY: {
                under_way = "category " + step.name;
                std::string id;
                id = co_await writer.create_channel(step.name, {}, 4);
                state.set_category_mapping(SourceId(step.source), TargetId(std::move(id)));
                ++report.created;
                label = "Cat: " + step.name;
                break;
            }
            case StructureStep::Kind::CREATE_CHANNEL: {
                under_way = "channel #" + step.name;
                std::string id;
                id = co_await writer.create_channel(step.name, step.topic.value_or(""), step.type, parent, step.nsfw,
                                                    step.bitrate, step.user_limit);
                state.set_channel_mapping(SourceId(step.source), TargetId(std::move(id)));
                ++report.created;
                break;
            }
            case StructureStep::Kind::MOVE_CHANNEL:
                under_way = "channel #" + step.name + " (moving it)";
                co_await writer.move_channel(step.target, parent);
                ++report.updated;
                status = "Moving";
                break;
            case StructureStep::Kind::SET_NSFW:
                under_way = "channel #" + step.name + " (setting its NSFW flag)";
                co_await writer.set_channel_nsfw(step.target, step.nsfw);
                ++report.updated;
                status = "Updating";
                break;
        }
        ++current;
        if (progress_callback) co_await progress_callback(std::move(label), std::move(status), current, total);
        co_await net::sleep(engine.item_delay());
    }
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
        loggers::engine().info("Channel sync: {} mapped, {} stale mappings removed", updates, removals);
}

net::awaitable<void> MigrationEngine::migrate_channels(ChannelProgress progress_callback, bool force) {
    last_report = {};
    std::vector<discord::Channel> categories;
    categories = co_await discord_reader.get_categories();
    std::vector<discord::Channel> channels;
    channels = co_await discord_reader.get_channels();
    Json target;
    target = co_await corvane_writer.get_channels();

    const StructurePlan plan =
        plan_structure(categories, channels, state.category_map(), state.channel_map(), parent_map(target), force,
                       nsfw_map(target));
    last_report.skipped = plan.skipped;
    if (plan.steps.empty()) co_return;

    // A failing write still ends the whole copy; the report names the item it stopped at.
    std::string under_way;
    net::Contained<void> outcome;
    outcome = co_await net::contained(carry_out_plan(*this, plan, std::move(progress_callback), under_way));
    if (outcome.failed()) last_report.fail(under_way, failure_text(outcome.failure()));
    outcome.rethrow_if_failed();
}

net::awaitable<std::string> MigrationEngine::create_target_channel(discord::Channel source) {
    std::optional<std::string> parent;
    if (auto category = source.category_id()) parent = state.get_corvane_category_id(SourceId(*category));
    if (parent && parent->empty()) parent.reset();
    std::string created;
    created = co_await corvane_writer.create_channel(source.name, source.topic.value_or(""), 0, parent);
    if (!created.empty()) state.set_channel_mapping(SourceId(source.id), TargetId(created));
    co_return created;
}

}  // namespace gravlin
