// The engine's permission copy: the overwrites of every mapped source category and channel,
// written to its target. Without it a private source channel would be readable by everyone in
// the target, and copying its history would publish its messages.
#include <vector>

#include "net/log.hpp"
#include "src/core/engine.hpp"
#include "src/core/permission_plan.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

std::string PermissionCopyReport::to_string() const {
    std::string line = "Permission overwrites: " + std::to_string(written) + " written, " +
                       std::to_string(unmapped_roles) + " skipped because their role is not copied yet";
    if (unmapped_roles > 0) line += " (copy roles first, then sync permissions again)";
    return line + ", " + std::to_string(members) + " member overwrites skipped, " + std::to_string(failed) + " failed.";
}

namespace {

// A source category or channel with a copy in the target.
struct MappedChannel {
    const discord::Channel* source;
    std::string target_id;
    std::string label;
    std::string item;  // how the copy report names it
};

// Categories first, then channels, each only when mapped; they point into the lists given.
std::vector<MappedChannel> mapped_channels(const std::vector<discord::Channel>& categories,
                                           const std::vector<discord::Channel>& channels,
                                           const MigrationState& state) {
    std::vector<MappedChannel> items;
    for (const auto& category : categories)
        if (auto id = state.get_corvane_category_id(SourceId(category.id)))
            items.push_back({&category, std::move(*id), "Cat: " + category.name, "category " + category.name});
    for (const auto& channel : channels)
        if (auto id = state.get_corvane_channel_id(SourceId(channel.id)))
            items.push_back({&channel, std::move(*id), channel.name, "channel #" + channel.name});
    return items;
}

}  // namespace

net::awaitable<std::optional<PermissionCopyReport>> MigrationEngine::sync_permissions(ItemProgress progress_callback) {
    last_report = {};
    std::vector<discord::Channel> categories;
    categories = co_await discord_reader.get_categories();
    std::vector<discord::Channel> channels;
    channels = co_await discord_reader.get_channels();
    const std::vector<MappedChannel> items = mapped_channels(categories, channels, state);
    const int total = static_cast<int>(items.size());
    if (total == 0) co_return std::nullopt;

    nlohmann::ordered_json target_roles;
    target_roles = co_await corvane_writer.get_roles();
    const auto target_everyone = target_everyone_role(target_roles, corvane_writer.community_id);
    const std::uint64_t server_id = discord_reader.server_id();

    PermissionCopyReport report;
    int current = 0;
    for (const auto& item : items) {
        if (!is_running) break;
        auto plan = plan_overwrites(item.source->permission_overwrites, server_id, target_everyone, state);
        report.unmapped_roles += plan.unmapped_roles;
        report.members += plan.members;
        last_report.skipped += plan.unmapped_roles + plan.members;
        for (auto& write : plan.writes) {
            net::Contained<void> outcome;
            outcome = co_await net::contained(
                corvane_writer.set_permission_overwrite(ChannelId(item.target_id), write.target_id, 0, write.bits));
            if (outcome.failed()) {
                ++report.failed;
                const std::string text = failure_text(outcome.failure());
                last_report.fail("permission overwrite of " + item.item, text);
                loggers::engine().error("Failed to copy a permission overwrite of {}: {}", item.label, text);
                out_.print_line("Failed to copy a permission overwrite of " + item.label + ": " + text);
                continue;
            }
            ++report.written;
            ++last_report.created;
        }
        ++current;
        if (progress_callback) co_await progress_callback(item.label, current, total);
        // Paced like every other copy loop, but only where something was written.
        if (!plan.writes.empty()) co_await net::sleep(item_delay());
    }

    loggers::engine().info("{}", report.to_string());
    co_return report;
}

}  // namespace gravlin
