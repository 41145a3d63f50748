#pragma once
// A message whose copy did not finish: its post failed (nothing of it was posted), or only its
// first parts were posted (a long message cut into several posts). The next copy of its
// channel posts what is missing, exactly once. Kept in state.json as one text per message,
// "<channel>/<parts posted>/<parts>/<w or b>". Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gravlin {

struct UnfinishedMessage {
    std::uint64_t channel_id = 0;  // the channel (or thread) whose walk copies the message
    int parts_posted = 0;          // 0: its post failed
    int parts = 0;                 // 0 when nothing was posted: the next try counts again
    bool by_webhook = false;       // the route of the posted parts; later parts go the same way
    bool operator==(const UnfinishedMessage&) const = default;

    [[nodiscard]] bool failed() const noexcept { return parts_posted == 0; }
};

[[nodiscard]] std::string unfinished_text(const UnfinishedMessage& message);
// Absent for a text that does not read (a hand edit): the message map then decides alone.
[[nodiscard]] std::optional<UnfinishedMessage> parse_unfinished(std::string_view text);

}  // namespace gravlin
