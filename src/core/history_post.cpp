/*
 * Turns source messages into posts in two stages: planning builds text, attachment list and embeds
 * without a download, then the fetchers bring in the files one after another. A failed download
 * does not end the copy: an attachment lands in the dropped list, which the copy report can name,
 * and a sticker becomes a note in the post's text. Since attach_stickers may still add to that
 * text, it has to finish before the text is put together for sending.
 */
#include "src/core/history_post.hpp"

#include "net/text.hpp"
#include "src/core/embed_copy.hpp"
#include "src/core/message_kind.hpp"
#include "src/core/source_names.hpp"
#include "src/core/sticker_copy.hpp"
#include "src/corvane_bot/sticker_note.hpp"
#include "src/failure.hpp"
#include "src/loggers.hpp"
#include "src/utf8.hpp"

namespace gravlin {

std::string post_time(discord::Timestamp at) { return discord::format_utc_seconds(at); }

bool is_blank(const discord::Message& message) {
    // Anything but a regular message counts as not blank, even a kind that is not posted, and so
    // does a poll: their text does not come from the content field, so an empty one says nothing
    // about them.
    if (message_kind_of(message) != MessageKind::REGULAR || message.poll) return false;
    if (!message.content.empty() || !message.attachments.empty()) return false;
    // Embeds count only as far as they would be copied: a message whose embeds are all left out by
    // copied_embeds can still be blank.
    if (!message.sticker_items.empty() || !copied_embeds(message.embeds).empty()) return false;
    for (const auto& snapshot : message.message_snapshots)
        if (!snapshot.content.empty() || !snapshot.attachments.empty()) return false;
    return true;
}

std::string report_item(const discord::Message& message) {
    return "message " + std::to_string(message.id) + " (" + message.author.display_name() + ")";
}

namespace {

// The text and files of a regular message: its own, or a forward's when it has none of its
// own, then its poll. `context` knows the message's mentioned users.
PlannedPost regular_post(const discord::Message& message, const TextContext& context) {
    PlannedPost out;
    std::string content = message.content;
    out.attachments = message.attachments;
    const bool forwarded = message.flags.forwarded();
    if (forwarded && !message.message_snapshots.empty()) {
        const auto& snapshot = message.message_snapshots.front();
        // The forward's text only fills in for missing text, whereas its files are added to the
        // message's own.
        if (content.empty()) content = snapshot.content;
        out.attachments.insert(out.attachments.end(), snapshot.attachments.begin(), snapshot.attachments.end());
    }
    // Done after the choice above, so that a forward's text has its mentions rewritten too.
    content = rewrite_mentions(content, context);
    if (message.poll) {
        // The line break goes in only between text and poll; a poll alone starts the post.
        if (!content.empty()) content += "\n";
        content += rewrite_mentions(poll_text(*message.poll), context);
    }
    // The text is moved out here, so from this point on notes must be appended to
    // out.parts.content, no longer to content.
    out.parts = PostParts{message.author.display_name(), std::move(content), post_time(message.created_at), forwarded};
    // Stickers without an image are notes in the text from the start; the others are notes only
    // when their download fails, which a continued copy must allow for (PostParts).
    for (const auto& sticker : message.sticker_items) {
        if (sticker_file_name(sticker)) out.parts.notes_if_download_fails.push_back(sticker_note(sticker.name));
        else append_line(out.parts.content, sticker_note(sticker.name));
    }
    out.embeds = copied_embeds(message.embeds);
    return out;
}

}  // namespace

PlannedPost plan_post(const discord::Message& message, const SystemGroup& group, TextContext& context) {
    if (message_kind_of(message) == MessageKind::REGULAR) {
        // Has to come before regular_post, which gets the context as const and rewrites the
        // mentions with the users set here.
        set_mentioned_users(context, message);
        return regular_post(message, context);
    }
    PlannedPost out;
    // The name and time are those of the message heading the run. Attachments and embeds stay
    // empty, so a system post is text only.
    out.parts = PostParts{message.author.display_name(), group.lines, post_time(message.created_at)};
    out.parts.notice = true;
    return out;
}

std::optional<std::string> reply_target(const MigrationState& state, const discord::Message& message) {
    // The line below dereferences the reference and its message id unchecked; it relies on
    // is_reply holding only where both are present.
    if (!is_reply(message)) return std::nullopt;
    return state.get_corvane_message_id(SourceId(*message.reference->message_id));
}

void log_forwarded(const discord::Message& message, const std::string& content) {
    if (!message.flags.forwarded()) return;
    loggers::engine().debug("Detected forwarded message: ID={}, Flags={}", message.id, message.flags.value);
    if (message.message_snapshots.empty()) return;
    loggers::engine().debug("Found forwarded snapshot content: {}... and {} attachments", utf8_prefix(content, 50),
                            message.message_snapshots.front().attachments.size());
}

// The list is taken by value so that the coroutine owns it while suspended in a download; the
// reader is only borrowed. Files keep the order of the list, with the dropped ones missing.
net::awaitable<FetchedFiles> download_all(DiscordReader& reader, std::vector<discord::Attachment> attachments) {
    FetchedFiles out;
    for (auto& attachment : attachments) {
        // The target would refuse the whole post for it: not worth a download of that size.
        if (attachment.size > corvane::MAX_UPLOAD_SIZE) {
            auto reason = "larger than the target's " + net::size_text(corvane::MAX_UPLOAD_SIZE) + " limit";
            loggers::engine().error("Left out attachment {}: {}", attachment.filename, reason);
            out.dropped.push_back({attachment.filename, std::move(reason)});
            continue;
        }
        net::Contained<std::string> data;
        // The limit is passed again because the stated size may be too low. The wrapper hands a
        // failure back as a value, so one bad file does not end the loop.
        data = co_await net::contained(reader.download_attachment(attachment, corvane::MAX_UPLOAD_SIZE));
        if (data.failed()) {
            const auto why = failure_text(data.failure());
            loggers::engine().error("Failed to download attachment {}: {}", attachment.filename, why);
            out.dropped.push_back({attachment.filename, "download failed: " + why});
            continue;
        }
        out.files.push_back({std::move(data).value(), attachment.filename});
    }
    co_return out;
}

void note_dropped(CopyReport& report, const discord::Message& message, const std::vector<DroppedFile>& dropped) {
    // Several files make one entry for the message, such as "posted without a.zip (reason), b.png
    // (reason)".
    if (dropped.empty()) return;
    std::string what = "posted without ";
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        if (i > 0) what += ", ";
        what += dropped[i].filename + " (" + dropped[i].reason + ")";
    }
    report.note_partial(report_item(message), std::move(what));
}

net::awaitable<void> attach_stickers(DiscordReader& reader, const discord::Message& message, MessagePost& post) {
    for (const auto& sticker : message.sticker_items) {
        const auto name = sticker_file_name(sticker);
        // Such a sticker already got its note in regular_post; another one here would show it
        // twice.
        if (!name) continue;
        net::Contained<std::string> data;
        data = co_await net::contained(reader.download_sticker(sticker));
        if (data.failed()) {
            loggers::engine().error("Failed to download sticker {}: {}", sticker.name, failure_text(data.failure()));
            // This is the note that regular_post listed in notes_if_download_fails, so a continued
            // copy can still recognise the post with it.
            append_line(post.parts.content, sticker_note(sticker.name));
            continue;
        }
        post.files.push_back({std::move(data).value(), *name});
    }
}

}  // namespace gravlin
