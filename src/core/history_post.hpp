#pragma once
// What one step of a history copy posts: a message, or a run of system messages sharing one
// post, turned into the parts of the post's text, the files to fetch and the embeds; then the
// files fetched. The planning is pure (the recognition of an unrecorded post depends on it);
// the fetching reads through the Discord reader. Loop thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discord/models/message.hpp"
#include "net/async.hpp"
#include "src/core/copy_report.hpp"
#include "src/core/mention_text.hpp"
#include "src/core/state.hpp"
#include "src/core/system_group.hpp"
#include "src/corvane_bot/writer.hpp"
#include "src/discord_bot/reader.hpp"

namespace gravlin {

// The source time in UTC as a post shows it: the machine's time zone must never shift it.
[[nodiscard]] std::string post_time(discord::Timestamp at);

// Whether the message would post nothing but a head line (no text, file, sticker, embed, poll
// or forwarded text or file): Discord serves every message so to a bot without the
// message-content intent.
[[nodiscard]] bool is_blank(const discord::Message& message);

// How the copy report names a message: its id and author, which the operator finds in Discord.
[[nodiscard]] std::string report_item(const discord::Message& message);

// A post before its files are fetched.
struct PlannedPost {
    // What the post's text is made of; an unrecorded post of a stopped run is recognised by it.
    PostParts parts;
    std::vector<discord::Attachment> attachments;  // the message's own, then its forward's
    std::vector<corvane::Embed> embeds;
};

// A regular message as its post, or a system message with the lines of the run it heads
// (`group`, whose lines are the post's text). `context` gets the message's mentioned users.
[[nodiscard]] PlannedPost plan_post(const discord::Message& message, const SystemGroup& group, TextContext& context);

// The target post a reply links to; absent for anything but a reply, or when its message was
// not copied. A forward's reference names what it copied, not what it answers.
[[nodiscard]] std::optional<std::string> reply_target(const MigrationState& state, const discord::Message& message);

// A debug record of a forwarded message and what its post shows of it (`content`).
void log_forwarded(const discord::Message& message, const std::string& content);

// A file a post goes without, and why, as the copy report shows it.
struct DroppedFile {
    std::string filename;
    std::string reason;  // "larger than the target's 25 MiB limit", "download failed: ..."
    bool operator==(const DroppedFile&) const = default;
};

struct FetchedFiles {
    std::vector<corvane::AttachmentRecord> files;
    std::vector<DroppedFile> dropped;
};

// Each attachment whole in memory. One whose `size` is over what the target takes is not
// downloaded at all; a download that fails (or turns out over the limit after all) is left
// out. Both are logged and handed back as dropped. `reader` is the caller's, alive across the
// call.
[[nodiscard]] net::awaitable<FetchedFiles> download_all(DiscordReader& reader,
                                                       std::vector<discord::Attachment> attachments);

// A posted message that lacks some of its files counts as copied in part, each file named
// with its reason; nothing is noted when none was dropped.
void note_dropped(CopyReport& report, const discord::Message& message, const std::vector<DroppedFile>& dropped);
// Each sticker image as a file of the post; a failed download is logged and becomes the
// sticker's note. The references are the caller's, alive across the call.
[[nodiscard]] net::awaitable<void> attach_stickers(DiscordReader& reader, const discord::Message& message,
                                                   MessagePost& post);

}  // namespace gravlin
