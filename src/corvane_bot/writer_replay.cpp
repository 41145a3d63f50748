// The writer's message replay: one source message becomes one post (several when its text is
// too long for one) in a target channel,
// through the channel's webhook (under the source author's name and avatar) or by the bot.
#include <algorithm>
#include <functional>
#include <string_view>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"
#include "corvane/models/message.hpp"
#include "net/json_bounds.hpp"
#include "net/log.hpp"
#include "src/corvane_bot/post_text.hpp"
#include "src/corvane_bot/writer.hpp"
#include "src/failure.hpp"
#include "src/json_text.hpp"
#include "src/loggers.hpp"

namespace gravlin {

namespace {

using Json = nlohmann::ordered_json;


// The created message's id, or absent for an empty answer. An id that does not read still names
// a post that exists: it gives empty text, so that the message counts as made and is never
// posted again, though nothing can link to it.
std::optional<std::string> posted_id(const Json& reply) {
    if (!reply.is_object() || reply.empty()) return std::nullopt;
    const auto id = reply.find("id");
    if (id == reply.end()) throw std::runtime_error("The service's answer holds no message id");
    if (auto text = decimal_id(*id)) return text;
    loggers::writer().warning("The service made a post but its id {} does not read; it counts as copied, unlinked",
                              net::json_excerpt(*id));
    return std::string();
}

// The failure's text, plus the service's field errors when it named any.
std::string failure_reason(const std::exception_ptr& failure) {
    std::string line = failure_text(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const corvane::HTTPException& e) {
        if (!e.errors.is_null() && !e.errors.empty()) line += " - Details: " + e.errors.dump();
    } catch (...) {
    }
    return line;
}

// The post's embeds as the request sends them; none at all when it has none, so that a post
// without embeds is the same request it always was.
std::optional<Json> embeds_of(const MessagePost& post) {
    if (post.embeds.empty()) return std::nullopt;
    Json out = Json::array();
    for (const auto& embed : post.embeds) out.push_back(embed.to_dict());
    return out;
}

}  // namespace

bool token_refused(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const corvane::Unauthorized&) {
        return true;
    } catch (...) {
    }
    return false;
}

namespace {

// A refused token ends every post to come, so it is no failure of one post to contain.
void rethrow_if_token_refused(const net::ContainedFailure& outcome) {
    if (outcome.failed() && token_refused(outcome.failure())) outcome.rethrow_if_failed();
}

// Where a message's posts go: through the channel's webhook under the author's name and avatar
// when one is set, else by the bot.
struct PostRoute {
    std::shared_ptr<corvane::HTTPClient> bot;
    std::string channel_id;
    std::optional<corvane::Webhook> webhook;
    std::string author_name;
    std::optional<std::string> avatar_url;
};

// What goes beside the text of a message's first post; its later posts carry none of it.
struct PostExtras {
    std::optional<Json> embeds;
    std::vector<corvane::AttachmentRecord> files;
    std::optional<std::string> reply_to_id;
};

// One post the way `route` says; the service's answer.
net::awaitable<Json> send_post(PostRoute route, std::string text, PostExtras beside) {
    Json reply;
    if (route.webhook) {
        // The webhook's own REST client: it may be an earlier bot's, kept alive by the cache.
        const corvane::Webhook& hook = *route.webhook;
        reply = co_await hook._http->execute_webhook(hook.id, hook.token, std::move(text), std::move(beside.embeds),
                                                     webhook_post_name(route.author_name), route.avatar_url, true);
    } else {
        std::optional<Json> reference;
        if (beside.reply_to_id) reference = Json{{"message_id", *beside.reply_to_id}, {"channel_id", route.channel_id}};
        std::optional<std::vector<corvane::AttachmentRecord>> uploads;
        if (!beside.files.empty()) uploads = std::move(beside.files);
        reply = co_await route.bot->send_message(route.channel_id, std::move(text), std::move(beside.embeds),
                                                 std::move(uploads), std::move(reference));
    }
    co_return reply;
}

// True when the failure is the client's "the service may have made it": the one failure of a
// post that must not be answered by sending it blind.
bool outcome_unknown(const net::ContainedFailure& outcome) {
    if (!outcome.failed()) return false;
    try {
        std::rethrow_exception(outcome.failure());
    } catch (const corvane::OutcomeUnknown&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Ids grow with time and have no fixed width: compared by length, then as text.
bool id_after(const std::string& id, const std::string& than) {
    return std::pair(id.size(), std::string_view(id)) > std::pair(than.size(), std::string_view(than));
}

// A stop taken since the post began (see CorvaneWriter::may_post) ends it before its request.
void hold_if_stopped(const CorvaneWriter& writer) {
    if (writer.may_post && !writer.may_post()) net::throw_cancellation();
}

// What post_once came to: the service's answer (or the adopted post), and whether it was
// adopted rather than answered.
struct OncePost {
    Json reply;
    bool adopted = false;
};

// One post that is never made twice. When the client cannot tell whether the service made it
// (a 5xx, or the connection lost once the request was out), the channel's newest posts say:
// the tool's post there that `is_this` recognises, newer than the id `after` ("" = any), is
// taken for it; only when there is none is it sent once more. A failure to read the channel
// fails the post: the next run's continued copy looks again rather than posting blind.
// `writer` outlives the copy that awaits this.
net::awaitable<OncePost> post_once(CorvaneWriter* writer, PostRoute route, std::string text, PostExtras beside,
                                   std::function<bool(const Json&)> is_this, std::string after) {
    const std::string channel_id = route.channel_id;
    // Kept for a second sending only; the first one consumes its own.
    PostExtras again = beside;
    OncePost out;
    hold_if_stopped(*writer);
    net::Contained<Json> sent;
    sent = co_await net::contained(send_post(route, text, std::move(beside)));
    if (!outcome_unknown(sent)) {
        out.reply = std::move(sent).value();
        co_return out;
    }
    loggers::writer().warning("A post to channel {} may have been made ({}); looking for it before posting again",
                              channel_id, failure_text(sent.failure()));
    Json posts;
    posts = co_await writer->recent_posts(channel_id);
    ToolAuthors tool;
    tool = co_await writer->tool_authors(channel_id);
    for (auto post = posts.rbegin(); post != posts.rend(); ++post) {
        if (!post->is_object() || !post->contains("id")) continue;
        if (!after.empty() && !id_after(id_text((*post)["id"]), after)) continue;
        if (made_by_tool(*post, tool) && is_this(*post)) {
            out.reply = *post;
            out.adopted = true;
            co_return out;
        }
    }
    hold_if_stopped(*writer);
    out.reply = co_await send_post(std::move(route), std::move(text), std::move(again));
    co_return out;
}

// The first post of a message (or a marker): the id posted_id reads from the answer, and
// whether the post was adopted (see post_once).
struct FirstPost {
    std::optional<std::string> id;
    bool adopted = false;
};

net::awaitable<FirstPost> send_first_post(CorvaneWriter* writer, PostRoute route, std::string text, PostExtras beside,
                                          std::function<bool(const Json&)> is_this, std::string after = {}) {
    const bool by_webhook = route.webhook.has_value();
    std::shared_ptr<corvane::HTTPClient> hook_http = by_webhook ? route.webhook->_http : nullptr;
    OncePost once;
    once = co_await post_once(writer, std::move(route), std::move(text), std::move(beside), std::move(is_this),
                              std::move(after));
    FirstPost out;
    out.adopted = once.adopted;
    out.id = posted_id(once.reply);
    if (out.id && by_webhook) {
        // An answer that is not a whole message still names a post that exists: its id must be
        // kept, or a resumed copy would post the message a second time.
        try {
            (void)corvane::Message::from_data(once.reply, hook_http);
        } catch (const std::exception& e) {
            loggers::writer().warning("Webhook post {} answered with an incomplete message: {}", *out.id, e.what());
        }
    }
    co_return out;
}

// A first post's outcome: its id; an empty answer, which gives no reason; or the failure,
// told by `reason`. A refused token passes, but only for a post by the bot: a webhook's 401
// refuses the webhook's own token, which the bot's never was.
Written<std::string> written_post(net::Contained<FirstPost>& sent, std::string (*reason)(const std::exception_ptr&),
                                  bool by_webhook = false) {
    if (!by_webhook) rethrow_if_token_refused(sent);
    if (sent.failed()) return Written<std::string>::failure(reason(sent.failure()), sent.failure());
    if (!sent.value().id) return Written<std::string>();
    Written<std::string> out(*sent.value().id);
    if (sent.value().adopted) {
        out.note("The service failed to answer post " + *sent.value().id +
                 " but had made it; it was found in the channel and kept, not posted again");
    }
    return out;
}

// The webhook's 404 or 401: a moderator deleted it or reset its token. Nothing was posted.
bool webhook_gone(const net::ContainedFailure& outcome) {
    if (!outcome.failed()) return false;
    try {
        std::rethrow_exception(outcome.failure());
    } catch (const corvane::NotFound&) {
        return true;
    } catch (const corvane::Unauthorized&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

net::awaitable<Written<corvane::Webhook>> CorvaneWriter::_get_or_create_webhook(std::string channel_id) {
    if (auto it = _webhooks.find(channel_id); it != _webhooks.end()) co_return Written<corvane::Webhook>(it->second);

    net::Contained<corvane::Webhook> found;
    found = co_await net::contained(find_or_create_webhook(channel_id));
    rethrow_if_token_refused(found);
    if (found.failed()) co_return Written<corvane::Webhook>::failure(failure_text(found.failure()));
    _webhooks.insert_or_assign(channel_id, found.value());
    co_return Written<corvane::Webhook>(std::move(found).value());
}

net::awaitable<std::optional<corvane::Webhook>> CorvaneWriter::_webhook_again(std::string channel_id,
                                                                              std::vector<std::string>& notes) {
    _webhooks.erase(channel_id);
    Written<corvane::Webhook> found;
    found = co_await _get_or_create_webhook(channel_id);
    if (found) co_return std::move(found).value();
    notes.push_back("Failed to manage webhook for channel " + channel_id + ": " + found.reason());
    co_return std::nullopt;
}

net::awaitable<corvane::Webhook> CorvaneWriter::find_or_create_webhook(std::string channel_id) {
    std::shared_ptr<corvane::HTTPClient> http = rest_shared();
    Json hooks;
    hooks = co_await http->get_channel_webhooks(channel_id);
    for (const auto& hook : hooks) {
        const auto name = hook.is_object() ? hook.find("name") : hook.end();
        if (name != hook.end() && name->is_string() && name->get<std::string>() == WEBHOOK_NAME)
            co_return corvane::Webhook::from_data(hook, http);
    }
    Json created;
    created = co_await http->create_webhook(channel_id, WEBHOOK_NAME);
    co_return corvane::Webhook::from_data(created, http);
}

net::awaitable<void> CorvaneWriter::wait_for_readiness_once() {
    // A bot that missed its readiness at start is waited for once, not before every message:
    // the posts go through REST either way.
    if (_ready_wait_done) co_return;
    _ready_wait_done = true;
    if (_ready_event.is_set()) co_return;
    loggers::writer().info("The Corvane bot is not ready; waiting up to {:.1f}s once, then posting through REST",
                           REPLAY_READY_WAIT.count());
    [[maybe_unused]] bool ready = false;
    ready = co_await _ready_event.wait_for(REPLAY_READY_WAIT);
}

net::awaitable<Written<SentPost>> CorvaneWriter::send_first_part(std::string channel_id, MessagePost post) {
    PostRoute route{rest_shared(), channel_id, std::nullopt, post.parts.author_name, post.avatar_url};
    co_await wait_for_readiness_once();

    Written<corvane::Webhook> webhook;
    webhook = co_await _get_or_create_webhook(channel_id);
    std::vector<std::string> notes;
    if (!webhook) notes.push_back("Failed to manage webhook for channel " + channel_id + ": " + webhook.reason());
    // Through the webhook unless the post needs the bot: files, a reply link or a notice.
    const bool webhook_fits = !post.parts.notice && post.files.empty() && !post.reply_to_id;
    if (webhook && webhook_fits) route.webhook = webhook.value();

    const PostParts parts = post.parts;
    std::function<bool(const Json&)> is_first = [parts](const Json& made) { return is_post_of(made, parts); };
    PostExtras first{embeds_of(post), std::move(post.files), std::move(post.reply_to_id)};
    // For a second try through a webhook found again; only a webhook post has one, and it
    // carries no files, so the copy is cheap.
    PostExtras again;
    if (route.webhook) again = first;
    net::Contained<FirstPost> sent;
    sent = co_await net::contained(send_first_post(
        this, route, post_texts(parts, route.webhook.has_value()).texts.front(), std::move(first), is_first));
    if (route.webhook && webhook_gone(sent)) {
        notes.push_back("The webhook of channel " + channel_id + " was gone (" + failure_text(sent.failure()) +
                        "); it was found or made again");
        route.webhook = co_await _webhook_again(channel_id, notes);
        sent = co_await net::contained(send_first_post(
            this, route, post_texts(parts, route.webhook.has_value()).texts.front(), std::move(again), is_first));
    }
    Written<std::string> made = written_post(sent, failure_reason, route.webhook.has_value());
    Written<SentPost> result;
    if (made) {
        PostTexts texts = post_texts(parts, route.webhook.has_value());
        texts.texts.erase(texts.texts.begin());
        result = Written<SentPost>(SentPost{made.value(), route.webhook.has_value(), std::move(texts.texts), texts.cut});
    } else {
        result = Written<SentPost>::failure(made.reason(), made.cause());
    }
    for (const auto& line : made.notes()) result.note(line);
    for (auto& line : notes) result.note(std::move(line));
    co_return result;
}

net::awaitable<Written<std::string>> CorvaneWriter::send_later_part(std::string channel_id, PartRoute part,
                                                                    std::string text, std::string after_id) {
    PostRoute route{rest_shared(), channel_id, std::nullopt, part.author_name, part.avatar_url};
    std::vector<std::string> notes;
    if (part.by_webhook) {
        Written<corvane::Webhook> webhook;
        webhook = co_await _get_or_create_webhook(channel_id);
        // The text is the webhook's form: without a webhook it cannot go at all.
        if (!webhook) co_return Written<std::string>::failure("Failed to manage webhook for channel " + channel_id +
                                                              ": " + webhook.reason());
        route.webhook = webhook.value();
    }
    std::function<bool(const Json&)> is_part = [text](const Json& made) {
        const auto content = made.find("content");
        return content != made.end() && content->is_string() && content->get_ref<const std::string&>() == text;
    };
    const PostExtras text_alone;
    net::Contained<FirstPost> sent;
    sent = co_await net::contained(send_first_post(this, route, text, text_alone, is_part, after_id));
    if (route.webhook && webhook_gone(sent)) {
        route.webhook = co_await _webhook_again(channel_id, notes);
        if (!route.webhook) co_return Written<std::string>::failure(notes.back());
        sent = co_await net::contained(send_first_post(this, route, text, text_alone, is_part, after_id));
    }
    Written<std::string> made = written_post(sent, failure_reason, route.webhook.has_value());
    for (auto& line : notes) made.note(std::move(line));
    co_return made;
}

net::awaitable<Written<std::string>> CorvaneWriter::send_message(std::string channel_id, MessagePost post) {
    PartRoute part{false, post.parts.author_name, post.avatar_url};
    Written<SentPost> first;
    first = co_await send_first_part(channel_id, std::move(post));
    if (!first) co_return Written<std::string>::failure(first.reason(), first.cause());
    Written<std::string> result(first.value().id);
    for (const auto& line : first.notes()) result.note(line);
    // The message maps to the first post whatever happens to these; a failure ends the rest.
    part.by_webhook = first.value().by_webhook;
    std::string previous = first.value().id;
    const std::size_t count = first.value().later_parts.size() + 1;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        Written<std::string> later;
        later = co_await send_later_part(channel_id, part, std::move(first.value().later_parts[i]), previous);
        for (const auto& line : later.notes()) result.note(line);
        if (!later) {
            result.note(fmt::format("Failed to copy part {} of {} of a long message: {}", i + 2, count, later.reason()));
            break;
        }
        previous = later.value();
    }
    co_return result;
}

net::awaitable<Written<std::string>> CorvaneWriter::send_marker(std::string channel_id, std::string text) {
    PostRoute route{rest_shared(), std::move(channel_id), std::nullopt, {}, std::nullopt};
    const PostExtras text_alone;
    std::function<bool(const Json&)> is_this = [text](const Json& made) { return is_marker(made, text); };
    net::Contained<FirstPost> sent;
    sent = co_await net::contained(send_first_post(this, std::move(route), std::move(text), text_alone, is_this));
    co_return written_post(sent, failure_text);
}

net::awaitable<ToolAuthors> CorvaneWriter::tool_authors(std::string channel_id) {
    ToolAuthors tool;
    Written<corvane::Webhook> webhook;
    webhook = co_await _get_or_create_webhook(channel_id);
    // Printed here: what the caller reads is who posts, and the operator still learns why the
    // tool's webhook is not known.
    if (webhook)
        tool.webhook_id = std::to_string(webhook.value().id);
    else
        out_.print_line("Failed to manage webhook for channel " + channel_id + ": " + webhook.reason());
    // Once per writer: the bot does not change while it lives, and channels copied at once
    // would all queue on the one bucket of this route.
    if (!bot_user_id_) {
        Json me;
        me = co_await rest().get_current_user();
        if (me.is_object() && me.contains("id")) bot_user_id_ = id_text(me["id"]);
    }
    tool.bot_user_id = bot_user_id_;
    co_return tool;
}

net::awaitable<Json> CorvaneWriter::recent_posts(std::string channel_id, int limit) {
    auto& http = rest();
    Json posts;
    posts = co_await http.get_messages(channel_id, limit);
    if (!posts.is_array()) throw std::runtime_error("The service's list of messages is not a list");
    // Ids grow with time; order by them rather than trust the listing's order.
    auto id_of = [](const Json& post) {
        const std::string id = post.is_object() && post.contains("id") ? id_text(post["id"]) : std::string();
        return std::pair(id.size(), id);
    };
    std::vector<Json> sorted(posts.begin(), posts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Json& a, const Json& b) { return id_of(a) < id_of(b); });
    co_return Json(sorted);
}

}  // namespace gravlin
