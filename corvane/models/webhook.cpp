/*
 * Parses webhooks and posts, edits and deletes through them over REST. Each public action copies
 * the client, the id and, for a post, the token into a coroutine's own parameters, so the call
 * does not depend on the Webhook staying alive. Replies are parsed with the same client, which
 * lets the resulting Message or Webhook act in turn. Every text form goes through repr, which is
 * where the token is kept out.
 */
#include "corvane/models/webhook.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

// The token is a by-value parameter because a reference to the member could dangle once the
// coroutine suspends.
net::awaitable<std::optional<Message>> send_impl(std::shared_ptr<HTTPClient> http, std::uint64_t id,
                                                 std::string token, Webhook::SendArgs args) {
    if (!http) throw std::runtime_error("Cannot send with webhook without HTTPClient");
    Json reply = co_await http->execute_webhook(id, std::move(token), std::move(args.content),
                                                std::move(args.embeds), std::move(args.username),
                                                std::move(args.avatar_url), args.wait);
    // A null reply means no message came back, so this must be tested before parsing.
    if (reply.is_null()) co_return std::nullopt;
    co_return Message::from_data(reply, http);
}

net::awaitable<Webhook> edit_impl(std::shared_ptr<HTTPClient> http, std::uint64_t id,
                                  std::optional<std::string> name,
                                  std::optional<std::string> avatar,
                                  std::optional<Snowflake> channel_id) {
    if (!http) throw std::runtime_error("Cannot edit webhook without HTTPClient");
    Json reply = co_await http->modify_webhook(id, std::move(name), std::move(avatar),
                                               std::move(channel_id));
    // No community id is passed along, so the reply must carry its own "guild_id", as well as the
    // other required members.
    co_return Webhook::from_data(reply, http);
}

net::awaitable<void> delete_impl(std::shared_ptr<HTTPClient> http, std::uint64_t id,
                                 std::optional<std::string> reason) {
    if (!http) throw std::runtime_error("Cannot delete webhook without HTTPClient");
    co_await http->delete_webhook(id, std::move(reason));
}

}  // namespace

Webhook Webhook::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http,
                           std::optional<std::uint64_t> guild_id) {
    using namespace detail;
    Webhook w;
    w.id = required_snowflake(data, "id");
    // A non-zero argument wins and the data's own "guild_id" is then not even read: 7 given with 9
    // in the data yields 7. With no argument, or 0, the data must hold it.
    w.guild_id = (guild_id && *guild_id != 0) ? *guild_id : required_snowflake(data, "guild_id");
    w.channel_id = required_snowflake(data, "channel_id");
    // The nested user gets the same client, sharing its ownership with the webhook.
    w.user = User::from_data(required_object(data, "user"), http);
    w.name = required_text(data, "name");
    w.avatar = optional_text(data, "avatar");
    w.token = required_text(data, "token");
    w._http = http;
    return w;
}

net::awaitable<std::optional<Message>> Webhook::send(SendArgs args) const {
    return send_impl(_http, id, token, std::move(args));
}

net::awaitable<Webhook> Webhook::edit(std::optional<std::string> name,
                                      std::optional<std::string> avatar,
                                      std::optional<Snowflake> channel) const {
    return edit_impl(_http, id, std::move(name), std::move(avatar), std::move(channel));
}

// Unlike a role's delete, this one forwards the reason to the request.
net::awaitable<void> Webhook::delete_(std::optional<std::string> reason) const {
    return delete_impl(_http, id, std::move(reason));
}

// Leaves out the token on purpose: to_string and the stream operator print this text, so a field
// added here shows up in both.
std::string Webhook::repr() const {
    return detail::ReprBuilder("Webhook")
        .field("id", id)
        .field("guild_id", guild_id)
        .field("channel_id", channel_id)
        .raw("user", user.repr())
        .field("name", name)
        .field("avatar", avatar)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Webhook& webhook) { return os << webhook.repr(); }

}  // namespace corvane
