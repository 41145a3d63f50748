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

// A channel the source shows without a name still needs one in the target.
std::string target_name(const StructureStep& step) {
    return step.name.empty() ? "unnamed-" + std::to_string(step.source) : step.name;
}

// Carries out one step of the plan. `label` and `status` are what the progress shows of it.
// Failures pass. The references are the caller's, alive across the call.
net::awaitable<void> carry_out_step(MigrationEngine& engine, const StructureStep& step, std::string& label,
                                    std::string& status) {
    auto& state = engine.state;
    auto& writer = engine.corvane_writer;
    auto& report = engine.last_report;
    // Read when the step is carried out: the categories created before it count.
    std::optional<std::string> parent;
    if (step.category) parent = state.get_corvane_category_id(SourceId(*step.category));
    switch (step.kind) {
        case StructureStep::Kind::CREATE_CATEGORY: {
            std::string id;
            id = co_await writer.create_channel(target_name(step), {}, 4);
            state.set_category_mapping(SourceId(step.source), TargetId(std::move(id)));
            ++report.created;
            label = "Cat: " + target_name(step);
            break;
        }
        case StructureStep::Kind::CREATE_CHANNEL: {
            std::string id;
            id = co_await writer.create_channel(target_name(step), step.topic.value_or(""), step.type, parent,
                                                step.nsfw, step.bitrate, step.user_limit);
            state.set_channel_mapping(SourceId(step.source), TargetId(std::move(id)));
            ++report.created;
            break;
        }
        case StructureStep::Kind::MOVE_CHANNEL:
            co_await writer.move_channel(step.target, parent);
            ++report.updated;
            status = "Moving";
            break;
        case StructureStep::Kind::SET_NSFW:
            co_await writer.set_channel_nsfw(step.target, step.nsfw);
            ++report.updated;
            status = "Updating";
            break;
    }
}

// How the report names the item of a step.
std::string step_item(const StructureStep& step) {
    switch (step.kind) {
        case StructureStep::Kind::CREATE_CATEGORY: return "category " + target_name(step);
        case StructureStep::Kind::CREATE_CHANNEL: return "channel #" + target_name(step);
        case StructureStep::Kind::MOVE_CHANNEL: return "channel #" + step.name + " (moving it)";
        case StructureStep::Kind::SET_NSFW: return "channel #" + step.name + " (setting its NSFW flag)";
    }
    return step.name;
}

// Carries out the plan's steps in order until the stop flag falls. A step the service refuses
// is reported with its reason and the next one follows (a channel under a category that was
// refused goes to the top level); a refused token, a failed save or a cancellation ends the
// copy. `engine` and `plan` are the caller's, alive across the call.
net::awaitable<void> carry_out_plan(MigrationEngine& engine, const StructurePlan& plan,
                                    ChannelProgress progress_callback) {
    const int total = static_cast<int>(plan.steps.size());
    int current = 0;
    for (const auto& step : plan.steps) {
        if (!engine.is_running) co_return;
        std::string label = target_name(step);
        std::string status = "Copying";
        net::Contained<void> outcome;
        outcome = co_await net::contained(carry_out_step(engine, step, label, status));
        if (outcome.failed()) {
            if (MigrationEngine::stops_every_channel(outcome.failure())) outcome.rethrow_if_failed();
            const std::string reason = failure_text(outcome.failure());
            loggers::engine().error("Failed to copy {}: {}", step_item(step), reason);
            engine.last_report.fail(step_item(step), reason);
            status = "Failed";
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

    co_await carry_out_plan(*this, plan, std::move(progress_callback));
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
