#pragma once
// CopyReport: what one copy operation did — how many objects it created, changed and left
// alone, and every item it could not copy with the service's reason. The engine resets one
// when a copy operation starts and fills it as items are handled (MigrationEngine::last_report),
// so the console can show it when the copy ends, also when a failure ended the copy early.
// Failures scroll away while a copy runs; this is what the operator reads afterwards.
// Plain value; any thread.
#include <string>
#include <vector>

namespace gravlin {

struct CopyFailure {
    std::string item;    // as the operator knows it: "role Moderators", "channel #general"
    std::string reason;  // the failure's own text, for service errors the service's message
    bool operator==(const CopyFailure&) const = default;
};

struct CopyReport {
    int created = 0;
    // Existing target objects changed: channels moved under another category, the community's
    // name, icon or banner.
    int updated = 0;
    // Left alone: already copied (or already present in the target), or nothing to send. The
    // history copy bumps it for each message it does not post because it was copied before.
    int skipped = 0;
    std::vector<CopyFailure> failures;
    // Created, but not whole: the item and what it lacks ("created without: Administrator").
    // Counted among the created.
    std::vector<CopyFailure> partial;

    [[nodiscard]] int failed() const noexcept { return static_cast<int>(failures.size()); }
    void fail(std::string item, std::string reason);
    void note_partial(std::string item, std::string what);

    // "3 created, 1 skipped, 2 failed"; "N updated" joins only when something was updated.
    [[nodiscard]] std::string counts() const;
    // The counts, then one line per failure and per partial copy, at information level under "src.core.engine":
    // the log keeps the whole list where the screen shows only its start.
    void log() const;

    bool operator==(const CopyReport&) const = default;
};

}  // namespace gravlin
