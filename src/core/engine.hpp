#pragma once
// MigrationEngine: plans and carries out every copy and teardown between the source server and
// the target community. It owns its configuration (a copy: the console edits its own), the
// state store, the Discord reader and the Corvane writer; the console reads those three
// directly and sets the stop flag. One file per concern: engine.cpp (construction, connections,
// validation), engine_structure.cpp (channel structure), engine_permissions.cpp (permission
// overwrites), engine_history*.cpp (message history and its continuation),
// engine_server_history.cpp (every chosen channel's history at once), engine_assets.cpp
// (roles, emojis, stickers, server metadata), engine_teardown.cpp (teardown). Loop thread only;
// nothing in the engine runs in parallel with itself, except copy_channel_history, which runs
// for several channels at once (each with its own report; the state store and the writer are
// shared, and each step that reads them finishes before the next wait).
//
// Every copy loop tests `is_running` before each item and stops when it is false; the item
// under way is always finished. Each created object's mapping is stored before anything else
// is awaited, so an interruption never leaves a created object unrecorded (except the one
// whose creation request was in flight).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/async.hpp"
#include "src/config.hpp"
#include "src/core/copy_report.hpp"
#include "src/core/mention_text.hpp"
#include "src/core/server_history_report.hpp"
#include "src/core/state.hpp"
#include "src/corvane_bot/writer.hpp"
#include "src/discord_bot/reader.hpp"
#include "src/line_printer.hpp"

namespace gravlin {

// Progress callbacks: awaited once after each handled item; empty means no reporting.
// (item label, status word, current, total)
using ChannelProgress = std::function<net::awaitable<void>(std::string, std::string, int, int)>;
// (item label, current, total)
using ItemProgress = std::function<net::awaitable<void>(std::string, int, int)>;

// What a permission copy did; to_string() is the summary line shown after it.
struct PermissionCopyReport {
    int written = 0;
    int unmapped_roles = 0;  // overwrites of roles not copied yet
    int members = 0;         // member overwrites (members are not copied)
    int failed = 0;
    [[nodiscard]] std::string to_string() const;
};

class MigrationEngine {
public:
    // Builds the reader and the writer (an id that is not decimal fails here) and loads the
    // state file (its failures propagate). Lines the operations print, the writer's included,
    // go to `out`, which must outlive the engine.
    MigrationEngine(AppConfig config, std::filesystem::path state_file, LinePrinter& out);
    ~MigrationEngine();

    MigrationEngine(const MigrationEngine&) = delete;
    MigrationEngine& operator=(const MigrationEngine&) = delete;

    // The reader's validation, then the writer's, as "discord_token", "discord_bot_name",
    // "discord_server", "discord_server_name", "corvane_token", "corvane_bot_name",
    // "corvane_community", "corvane_community_name". Never fails: after a failure (logged) only
    // the four flags remain, all false.
    [[nodiscard]] net::awaitable<nlohmann::ordered_json> validate_all();

    [[nodiscard]] net::awaitable<void> start_connections();
    [[nodiscard]] net::awaitable<void> close_connections();
    [[nodiscard]] net::awaitable<void> start_corvane_only();
    [[nodiscard]] net::awaitable<void> close_corvane_only();

    // Links unmapped source categories and channels to same-named target channels and drops
    // mappings whose target is gone.
    [[nodiscard]] net::awaitable<void> sync_channel_state();
    // Creates missing categories, then missing channels, then re-parents mapped channels, as
    // plan_structure (structure_plan.hpp) decides.
    [[nodiscard]] net::awaitable<void> migrate_channels(ChannelProgress progress_callback = {}, bool force = false);
    // Creates one text channel for `source` (its name and topic, under the target of its
    // category when that is mapped) and stores the mapping before anything else is awaited.
    // The new channel's id; empty when the writer made none, and then nothing is stored.
    [[nodiscard]] net::awaitable<std::string> create_target_channel(discord::Channel source);
    // Writes the source's permission overwrites of every mapped category and channel to its
    // target (engine_permissions.cpp): role overwrites go to the mapped roles, the everyone
    // overwrite to the target's @everyone; member overwrites and unmapped roles are skipped and
    // counted, a failed write is printed and counted. Absent when nothing is mapped.
    [[nodiscard]] net::awaitable<std::optional<PermissionCopyReport>> sync_permissions(
        ItemProgress progress_callback = {});

    // ---- Message history (engine_history*.cpp) ----
    // (messages counted or copied so far)
    using CountProgress = std::function<net::awaitable<void>(int)>;
    // What a history copy would involve: thread messages count as messages; attachments are
    // the messages' own (not those inside forwarded snapshots). `blank` counts the messages
    // that would post nothing but a head line (no text, no attachment, no forwarded text or
    // file): Discord serves every message so to a bot without the message-content intent.
    // `private_threads` counts the private threads left out (copy_private_threads off), whose
    // messages are in none of the other counts.
    struct HistoryStats {
        int messages = 0;
        int threads = 0;
        int attachments = 0;
        int blank = 0;
        int private_threads = 0;
        bool operator==(const HistoryStats&) const = default;
        HistoryStats& operator+=(const HistoryStats& other) {
            messages += other.messages;
            threads += other.threads;
            attachments += other.attachments;
            blank += other.blank;
            private_threads += other.private_threads;
            return *this;
        }
    };

    // Walks the history strictly after `after_message_id` (the whole history when absent),
    // threads included; reports the running message count at exact multiples of 10 only. Read
    // failures pass. Stops when `is_running` is false.
    [[nodiscard]] net::awaitable<HistoryStats> analyze_migration(std::uint64_t source_channel_id,
                                                                 std::optional<std::uint64_t> after_message_id = {},
                                                                 CountProgress progress_callback = {});
    // Posts the history strictly after `after_message_id`, oldest first, into the target
    // channel; a thread follows its parent message between two marker posts. Each posted
    // message's mapping, then the channel's last-message time, is saved before the next one.
    // A failing message is logged and skipped; a failing history read passes. Returns the
    // parent channel's messages handled (thread messages not counted).
    [[nodiscard]] net::awaitable<int> migrate_messages(std::uint64_t source_channel_id, std::string target_channel_id,
                                                       std::optional<std::uint64_t> after_message_id = {},
                                                       CountProgress progress_callback = {});

    // ---- Continuing an interrupted history copy (engine_history.cpp) ----
    struct ContinuePoint {
        std::optional<std::uint64_t> after_message_id;  // the walk starts after it
        discord::Timestamp last_copied{};               // shown to the operator
    };
    // Where a continued copy of the channel starts: at the millisecond of the last message
    // whose handling finished (its channel's stored time), or at the oldest message when only
    // that one is mapped. Absent when no copy of the channel has begun, and when the stored
    // time does not read.
    [[nodiscard]] std::optional<ContinuePoint> continue_point(std::uint64_t source_channel_id,
                                                              const discord::Message& oldest_message) const;
    // As analyze_migration from `from`, counting only what a continued copy still posts.
    [[nodiscard]] net::awaitable<HistoryStats> analyze_continuation(std::uint64_t source_channel_id,
                                                                    ContinuePoint from,
                                                                    CountProgress progress_callback = {});
    // As migrate_messages from `from`, but exactly once: a message whose handling finished is
    // passed over, a mapped one is not posted again (a thread cut short under it is finished,
    // without a second opening marker), and a post the interrupted run made without recording
    // it (among the target channel's newest posts) is adopted instead of posted again.
    // Returns the parent channel's messages handled in this run.
    [[nodiscard]] net::awaitable<int> continue_messages(std::uint64_t source_channel_id,
                                                        std::string target_channel_id, ContinuePoint from,
                                                        CountProgress progress_callback = {});

    // ---- Every channel's history at once (engine_history.cpp) ----
    // (messages carried out since the last call: posted or adopted, whether that worked or not)
    using MessagesDone = std::function<void(int)>;
    // A failure that ends every channel's copy at once: the Corvane token refused (nothing more
    // can be posted), or the state not saved (what is posted next could not be recorded).
    [[nodiscard]] static bool stops_every_channel(const std::exception_ptr& failure);
    // Reads the names a history copy writes mentions with (text_context); once per run.
    [[nodiscard]] net::awaitable<void> read_history_names();
    // What copy_channel_history still has to post: messages, threads (continued ones
    // included) and attachments.
    [[nodiscard]] net::awaitable<HistoryStats> analyze_channel_history(std::uint64_t source_channel_id,
                                                                       std::string target_channel_id,
                                                                       CountProgress progress_callback = {});
    // The channel's history exactly once, as continue_messages copies it, from where the last
    // copy stopped (from the oldest message when none began); then the threads copied before
    // that got messages since, each between a "(continued)" marker and the end marker. Fills
    // `report` (the caller's, alive across the call); several may run at once, one per
    // channel. A failure that stops_every_channel passes, as does a failing history read.
    [[nodiscard]] net::awaitable<int> copy_channel_history(std::uint64_t source_channel_id,
                                                           std::string target_channel_id, CopyReport& report,
                                                           MessagesDone on_messages = {});

    // ---- Several channels' history at once (engine_server_history.cpp) ----
    // One channel of a whole-server copy.
    struct ServerCopyChannel {
        std::uint64_t source_channel_id = 0;
        std::string target_channel_id;
        std::size_t outcome = 0;  // its place in the report's channels
    };
    // What the caller hears of each channel, by its place in the list handed over; each may be
    // empty.
    struct ServerCopyWatch {
        std::function<void(std::size_t channel)> started;
        std::function<void(std::size_t channel, int messages)> messages_done;  // as MessagesDone
        // `own_end`: false when the channel was stopped with every other one (a cancellation or
        // a failure that stops_every_channel), which is no end of its own to tell.
        std::function<void(std::size_t channel, bool own_end)> ended;
    };
    // copy_channel_history for every channel, at most `at_once` of them at a time, started in
    // the list's order. Each channel's counts and its own failure go to its outcome in `report`
    // (the caller's, alive across the call); a failure that stops_every_channel cancels the
    // others and passes, as does the caller's cancellation. New channels start only while
    // `is_running`. read_history_names must have been awaited first.
    [[nodiscard]] net::awaitable<void> copy_server_history(std::vector<ServerCopyChannel> channels,
                                                           std::size_t at_once, ServerHistoryReport& report,
                                                           ServerCopyWatch watch = {});

    // ---- Roles, emojis, stickers and server metadata (engine_assets.cpp) ----
    // (component label "Server Name", "Server Icon" or "Server Banner", status word)
    using MetadataProgress = std::function<net::awaitable<void>(std::string, std::string)>;
    // (item name, kind word "Emoji" or "Sticker", current, total)
    using KindProgress = std::function<net::awaitable<void>(std::string, std::string, int, int)>;
    // The defaults, as named lists: a braced default argument would build an initializer list
    // inside the caller's co_await, which g++ 12 miscompiles.
    static inline const std::vector<std::string> ALL_METADATA{"name", "icon", "banner"};
    static inline const std::vector<std::string> ALL_ASSET_KINDS{"Emoji", "Sticker"};

    // Name, icon, banner in that order whatever the order of `components` ("name", "icon",
    // "banner"; others ignored), one update each; reports "DONE", "SKIP" (no image, nothing
    // sent) or "ERROR" (the step raised). `progress_callback` is required.
    [[nodiscard]] net::awaitable<void> sync_server_metadata(
        MetadataProgress progress_callback, std::vector<std::string> components = ALL_METADATA);
    // Links unmapped source roles to same-named target roles and drops mappings whose target
    // role is gone; the same for emojis and for stickers.
    [[nodiscard]] net::awaitable<void> sync_roles_state();
    [[nodiscard]] net::awaitable<void> sync_assets_state();
    // Creates the roles without a mapping (all with force), with their permission bits
    // unchanged; progress also for a role whose creation failed.
    [[nodiscard]] net::awaitable<void> migrate_roles(ItemProgress progress_callback = {}, bool force = false);
    // Emojis, then stickers, of the kinds given ("Emoji", "Sticker"); an unselected kind is never
    // read. A failed download or upload is logged and the next item follows.
    [[nodiscard]] net::awaitable<void> migrate_emojis(KindProgress progress_callback = {},
                                                      std::vector<std::string> kinds = ALL_ASSET_KINDS,
                                                      bool force = false);

    // ---- Teardown (engine_teardown.cpp) ----
    // The writer's operation of the same purpose, then the state maps of what it deleted are
    // cleared: only once it returned (a failed listing clears nothing), also after single
    // failed deletions. No stop flag, no pause.
    [[nodiscard]] net::awaitable<CorvaneWriter::LogoBannerRemoval> danger_remove_logo_and_banner();
    // Clears channel, category and message mappings and last-message times.
    [[nodiscard]] net::awaitable<int> danger_delete_all_channels(ItemProgress progress_callback = {});
    // Keeps every mapping.
    [[nodiscard]] net::awaitable<int> danger_reset_channel_permissions(ItemProgress progress_callback = {});
    // Clears role mappings.
    [[nodiscard]] net::awaitable<int> danger_delete_all_roles(ItemProgress progress_callback = {});
    // Clears emoji and sticker mappings.
    [[nodiscard]] net::awaitable<CorvaneWriter::AssetDeletions> danger_delete_all_emojis_and_stickers(
        KindProgress progress_callback = {});

    void stop() noexcept { is_running = false; }
    // A failure that ends every channel's copy (see stops_every_channel) was met: taken at once,
    // so that no channel sends another request, not even one already on its way to the
    // writer. Cleared when the next history copy starts.
    void stop_every_channel() noexcept {
        is_running = false;
        stopped_by_failure_ = true;
    }
    void clear_stop_by_failure() noexcept { stopped_by_failure_ = false; }

    // The configured pause after each handled item of a copy loop.
    [[nodiscard]] net::Duration item_delay() const;

    // Prints what the operator should read of one write while the copy runs (its lines, see
    // WriteOutcome::lines): the writer's notes, then, when the write made nothing,
    // `failure_line` and the reason. A write the service answered with nothing gave no reason
    // and prints no failure line; the copy report says the service gave none.
    void print_outcome(const WriteOutcome& outcome, std::string_view failure_line);

    AppConfig config;
    MigrationState state;
    DiscordReader discord_reader;
    CorvaneWriter corvane_writer;
    // The stop flag: set by the console around a copy, cleared by stop().
    bool is_running = false;
    // Whether history scans and copies take the channels' private threads, into the parent's
    // copy where every member of the target sees them. Off unless the operator said so for the
    // copy at hand: the screens clear it before each scan.
    bool copy_private_threads = false;
    // What the latest copy operation (structure, permissions, roles, emojis and stickers,
    // metadata, history) did: reset when one starts, filled item by item, so it also holds
    // what was done before a failure that ended the operation, and that failure's item.
    CopyReport last_report;
    // The names the running history copy writes mentions with: read at its start.
    TextContext text_context;

private:
    bool stopped_by_failure_ = false;

    // validate_all's reads; their failures pass to it.
    [[nodiscard]] net::awaitable<nlohmann::ordered_json> read_validations();

    LinePrinter& out_;
};

}  // namespace gravlin
