// The writer's message replay: one source message becomes one post (several when its text is
// too long for one) in a target channel,
// through the channel's webhook (under the source author's name and avatar) or by the bot.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvane/errors.hpp"
#include "corvane/http.hpp"
#include "corvane/models/message.hpp"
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
                              id->dump());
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

net::awaitable<std::optional<corvane::Webhook>> CorvaneWriter::_get_or_create_webhook(std::string channel_id) {
    if (auto it = _webhooks.find(channel_id); it != _webhooks.end()) co_return it->second;

    std::shared_ptr<corvane::HTTPClient> http = bot ? bot->_http : nullptr;
    std::optional<corvane::Webhook> found;
    std::exception_ptr failure;
    try {
        if (!http) rest();  // the writer's own "not started" failure
        Json hooks;
        hooks = co_await http->get_channel_webhooks(channel_id);
        for (const auto& hook : hooks) {
            const auto name = hook.is_object() ? hook.find("name") : hook.end();
            if (name != hook.end() && name->is_string() && name->get<std::string>() == WEBHOOK_NAME) {
                found = corvane::Webhook::from_data(hook, http);
                break;
            }
        }
        if (!found) {
            Json created;
            created = co_await http->create_webhook(channel_id, WEBHOOK_NAME);
            found = corvane::Webhook::from_data(created, http);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure) || token_refused(failure)) std::rethrow_exception(failure);
        out_.print_line("Failed to manage webhook for channel " + channel_id + ": " + failure_text(failure));
        co_return std::nullopt;
    }
    _webhooks.insert_or_assign(channel_id, *found);
    co_return found;
}

net::awaitable<std::optional<std::string>> CorvaneWriter::send_message(std::string channel_id, MessagePost post) {
    last_failure_.clear();
    auto& http = rest();
    // A bot that missed its readiness at start is waited for once, not before every message:
    // the posts go through REST either way.
    if (!_ready_wait_done) {
        _ready_wait_done = true;
        if (!_ready_event.is_set()) {
            loggers::writer().info("The Corvane bot is not ready; waiting up to {:.1f}s once, then posting through REST",
                          REPLAY_READY_WAIT.count());
            [[maybe_unused]] bool ready = false;
            ready = co_await _ready_event.wait_for(REPLAY_READY_WAIT);
        }
    }

    std::optional<corvane::Webhook> webhook;
    webhook = co_await _get_or_create_webhook(channel_id);

    std::optional<Json> embeds = embeds_of(post);
    // Through the webhook unless the post needs the bot: files, a reply link or a notice.
    const bool by_webhook = webhook && !post.parts.notice && post.files.empty() && !post.reply_to_id;
    std::vector<std::string> texts = by_webhook ? webhook_posts(post.parts) : bot_posts(post.parts);
    std::optional<std::string> result;
    std::exception_ptr failure;
    try {
        if (by_webhook) {
            // The webhook's own REST client: it may be an earlier bot's, kept alive by the cache.
            Json reply;
            reply = co_await webhook->_http->execute_webhook(webhook->id, webhook->token, texts.front(),
                                                             std::move(embeds), webhook_post_name(post.parts.author_name),
                                                             post.avatar_url, true);
            result = posted_id(reply);
            if (result) {
                // An answer that is not a whole message still names a post that exists: its id
                // must be kept, or a resumed copy would post the message a second time.
                try {
                    (void)corvane::Message::from_data(reply, webhook->_http);
                } catch (const std::exception& e) {
                    loggers::writer().warning("Webhook post {} answered with an incomplete message: {}", *result, e.what());
                }
            }
        } else {
            std::optional<Json> reference;
            if (post.reply_to_id) reference = Json{{"message_id", *post.reply_to_id}, {"channel_id", channel_id}};
            std::optional<std::vector<corvane::AttachmentRecord>> uploads;
            if (!post.files.empty()) uploads = std::move(post.files);
            Json reply;
            reply = co_await http.send_message(channel_id, texts.front(), std::move(embeds), std::move(uploads),
                                               std::move(reference));
            result = posted_id(reply);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure) || token_refused(failure)) std::rethrow_exception(failure);
        last_failure_ = failure_reason(failure);
        out_.print_line("Failed to copy message: " + last_failure_);
        co_return std::nullopt;
    }
    // The rest of a long message: text alone, the same way. The message is copied (and maps
    // to the first post) whatever happens to these; a failure is printed and the rest dropped.
    for (std::size_t i = 1; i < texts.size(); ++i) {
        std::exception_ptr rest_failure;
        try {
            Json reply;
            if (by_webhook) {
                reply = co_await webhook->_http->execute_webhook(webhook->id, webhook->token, std::move(texts[i]),
                                                                 std::nullopt, webhook_post_name(post.parts.author_name),
                                                                 post.avatar_url, true);
            } else {
                reply = co_await http.send_message(channel_id, std::move(texts[i]));
            }
        } catch (...) {
            rest_failure = std::current_exception();
        }
        if (rest_failure) {
            if (net::is_cancellation(rest_failure) || token_refused(rest_failure)) std::rethrow_exception(rest_failure);
            out_.print_line(fmt::format("Failed to copy part {} of {} of a long message: {}", i + 1, texts.size(),
                                        failure_reason(rest_failure)));
            break;
        }
    }
    co_return result;
}

net::awaitable<std::optional<std::string>> CorvaneWriter::send_marker(std::string channel_id, std::string text) {
    last_failure_.clear();
    auto& http = rest();
    std::optional<std::string> result;
    std::exception_ptr failure;
    try {
        Json reply;
        reply = co_await http.send_message(channel_id, std::move(text));
        result = posted_id(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (net::is_cancellation(failure) || token_refused(failure)) std::rethrow_exception(failure);
        last_failure_ = failure_text(failure);
        out_.print_line("Failed to send marker: " + last_failure_);
        co_return std::nullopt;
    }
    co_return result;
}

net::awaitable<ToolAuthors> CorvaneWriter::tool_authors(std::string channel_id) {
    ToolAuthors tool;
    std::optional<corvane::Webhook> webhook;
    webhook = co_await _get_or_create_webhook(channel_id);
    if (webhook) tool.webhook_id = std::to_string(webhook->id);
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
