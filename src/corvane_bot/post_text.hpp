#pragma once
// What one copied message looks like in the target: the text of a webhook post (posted under
// "<author> (via Discord)") and of a bot post (with an author line), and the several posts a
// text too long for one post becomes (the first of them is the one a message maps to). The writer composes its
// posts here, and a continued copy recognises a post that an interrupted run made but never
// recorded by the very same rules. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gravlin {

struct PostParts {
    std::string author_name;
    std::string content;
    std::string timestamp;  // as shown in the head line
    bool forwarded = false;
    // The sticker notes the content gains for stickers whose image fails to download, in
    // order: an interrupted run may have posted any of them, so a post is recognised with or
    // without each.
    std::vector<std::string> notes_if_download_fails = {};
    // System message lines: the bot posts `content` alone, without head or author line.
    bool notice = false;
};

// Longest name, in code points, the target takes for a webhook post.
inline constexpr std::size_t WEBHOOK_NAME_LIMIT = 80;

// The name a webhook post goes out under: the author's, cut (by whole code points) to leave room
// for the suffix within WEBHOOK_NAME_LIMIT.
std::string webhook_post_name(const std::string& author_name);
// Head line(s) and body, for a webhook post.
std::string webhook_post_text(const PostParts& post);
// Head line(s), the author line and body, for a bot post.
std::string bot_post_text(const PostParts& post);
// The same texts cut to the target's length limit (see split_post): one post when it fits.
std::vector<std::string> webhook_posts(const PostParts& post);
std::vector<std::string> bot_posts(const PostParts& post);

// The most posts one message becomes: Discord's longest text (4,000 characters) fits in 3, so
// only a text no Discord message holds is cut, never one a reader wrote.
inline constexpr std::size_t MAX_POST_PARTS = 3;
// The line the last post of a cut message ends with.
inline constexpr std::string_view CUT_NOTE = "-# The rest of this message was too long to copy.";
struct PostTexts {
    std::vector<std::string> texts;
    bool cut = false;  // more than MAX_POST_PARTS posts' worth: the rest is left out, the last says so
};
// webhook_posts or bot_posts, kept to MAX_POST_PARTS.
PostTexts post_texts(const PostParts& post, bool by_webhook);

// Who posts for the tool in one target channel: its webhook there and its bot user. Absent
// when unknown; nothing made that way is then taken for the tool's.
struct ToolAuthors {
    std::optional<std::string> webhook_id;
    std::optional<std::string> bot_user_id;
};
// True when the target post `message` went through a webhook.
bool from_webhook(const nlohmann::ordered_json& message);
// True when `message` was made by the tool's webhook or by its bot user: a community member's
// post that happens to read like the tool's next one is never the tool's.
bool made_by_tool(const nlohmann::ordered_json& message, const ToolAuthors& tool);

// True when `message` (a message object of the service) is the tool's post of `post`, made
// either way (the first post, when the text was split), whichever of its sticker images
// failed to download.
bool is_post_of(const nlohmann::ordered_json& message, const PostParts& post);
// True when `message` is a bot post whose whole text is `text` (a thread marker).
bool is_marker(const nlohmann::ordered_json& message, const std::string& text);

}  // namespace gravlin
