#include "src/corvane_bot/post_text.hpp"

#include "src/corvane_bot/sticker_note.hpp"
#include "src/corvane_bot/post_split.hpp"
#include "src/corvane_bot/safe_text.hpp"
#include "src/json_text.hpp"
#include "src/utf8.hpp"

namespace gravlin {
namespace {

std::string head(const PostParts& post) {
    if (post.notice) return {};
    std::string text = "-# " + post.timestamp + "\n";
    if (post.forwarded) text += "-# -->*forwarded*\n";
    return text;
}

std::string bot_head(const PostParts& post) {
    if (post.notice) return {};
    return head(post) + "-# \u00b7 " + plain_name(post.author_name) + "\n";
}

// A forwarded text is one quote; split, each of its posts goes on quoting.
std::string forward_quote(const PostParts& post) { return post.forwarded && !post.content.empty() ? ">>> " : ""; }

std::string body(const PostParts& post) { return forward_quote(post) + post.content; }

std::string text_of(const nlohmann::ordered_json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool from_webhook(const nlohmann::ordered_json& message) {
    auto it = message.find("webhook_id");
    return it != message.end() && !it->is_null();
}

std::string webhook_post_name(const std::string& author_name) {
    static constexpr std::string_view suffix = " (via Discord)";
    // The service refuses a longer name outright, which would fail every post of that author;
    // the suffix is ASCII, so its bytes are its code points.
    const auto room = WEBHOOK_NAME_LIMIT - suffix.size();
    return std::string(utf8_prefix(author_name, room)) + std::string(suffix);
}

std::string webhook_post_text(const PostParts& post) { return defuse_mass_mentions(head(post) + body(post)); }

std::string bot_post_text(const PostParts& post) { return defuse_mass_mentions(bot_head(post) + body(post)); }

// Whatever the parts hold, no post pings anyone. Defused before the split, so that no part
// outgrows the limit; a cut between an "@" and its word leaves nothing that pings either.
std::vector<std::string> webhook_posts(const PostParts& post) {
    return split_post(defuse_mass_mentions(head(post) + forward_quote(post)), defuse_mass_mentions(post.content),
                      POST_LENGTH_LIMIT, forward_quote(post));
}

std::vector<std::string> bot_posts(const PostParts& post) {
    return split_post(defuse_mass_mentions(bot_head(post) + forward_quote(post)), defuse_mass_mentions(post.content),
                      POST_LENGTH_LIMIT, forward_quote(post));
}

PostTexts post_texts(const PostParts& post, bool by_webhook) {
    PostTexts out{by_webhook ? webhook_posts(post) : bot_posts(post)};
    out.cut = keep_first_posts(out.texts, MAX_POST_PARTS, CUT_NOTE);
    return out;
}

namespace {

// A message has at most a few stickers; past this many, only "all fetched" and "none fetched"
// are tried.
constexpr std::size_t MOST_NOTES_COMBINED = 4;

constexpr unsigned ALL_FAILED = ~0U;

// `post` as it reads when the notes picked by the bits of `failed` were added.
PostParts with_notes(const PostParts& post, unsigned failed) {
    PostParts out = post;
    for (std::size_t i = 0; i < post.notes_if_download_fails.size(); ++i)
        if (failed == ALL_FAILED || ((failed >> i) & 1U)) append_line(out.content, post.notes_if_download_fails[i]);
    return out;
}

}  // namespace

bool is_post_of(const nlohmann::ordered_json& message, const PostParts& post) {
    if (!message.is_object()) return false;
    // An earlier build may have made it without the escapes and joiners this one adds.
    const std::string content = recognition_form(text_of(message, "content"));
    const bool webhook = from_webhook(message);
    if (webhook) {
        if (post.notice) return false;
        const auto author = message.find("author");
        if (author == message.end() || !author->is_object() ||
            text_of(*author, "username") != webhook_post_name(post.author_name))
            return false;
    }
    const std::size_t notes = post.notes_if_download_fails.size();
    std::vector<unsigned> outcomes;
    if (notes <= MOST_NOTES_COMBINED) {
        for (unsigned failed = 0; failed < (1U << notes); ++failed) outcomes.push_back(failed);
    } else {
        outcomes = {0U, ALL_FAILED};
    }
    // A split text maps to its first post, which is what the message is recognised by.
    for (unsigned failed : outcomes) {
        const PostParts variant = with_notes(post, failed);
        if (content == recognition_form((webhook ? webhook_posts(variant) : bot_posts(variant)).front())) return true;
    }
    return false;
}

bool made_by_tool(const nlohmann::ordered_json& message, const ToolAuthors& tool) {
    if (!message.is_object()) return false;
    if (from_webhook(message)) return tool.webhook_id && id_text(message["webhook_id"]) == *tool.webhook_id;
    const auto author = message.find("author");
    return tool.bot_user_id && author != message.end() && author->is_object() && author->contains("id") &&
           id_text((*author)["id"]) == *tool.bot_user_id;
}

bool is_marker(const nlohmann::ordered_json& message, const std::string& text) {
    return message.is_object() && !from_webhook(message) &&
           recognition_form(text_of(message, "content")) == recognition_form(text);
}

}  // namespace gravlin
