#include "src/core/system_group.hpp"

#include "src/core/message_kind.hpp"
#include "src/corvane_bot/post_split.hpp"

namespace gravlin {

bool SystemGroup::take(const discord::Message& next, const std::string& time) {
    if (message_kind_of(next) != MessageKind::SYSTEM || next.thread) return false;
    std::string joined = lines + "\n" + system_line(next, time);
    if (post_length(joined) > POST_LENGTH_LIMIT) return false;
    lines = std::move(joined);
    members.push_back(next);
    return true;
}

void SystemGroup::share_post(MigrationState& state, CopyReport& report, std::uint64_t first_id,
                             std::uint64_t channel_id) const {
    const auto post = state.get_corvane_message_id(SourceId(first_id));
    for (const auto& member : members) {
        if (post) {
            state.set_message_mapping(SourceId(member.id), TargetId(*post));
            ++report.created;
        }
        state.update_last_message_timestamp(SourceId(channel_id), discord::format_timestamp(member.created_at));
    }
}

}  // namespace gravlin
