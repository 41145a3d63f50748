/*
 * Parses a reaction and runs its remove and clear requests through the REST client. Both actions
 * first resolve the weak back-reference to the message, then hand copies of the ids and emoji to a
 * small coroutine that makes the request; without a client or a message they return a failing
 * awaitable instead.
 */
#include "corvane/models/reaction.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

// Takes its parameters by value so that the coroutine frame owns them; references could dangle
// once the caller's Reaction is gone.
net::awaitable<void> remove_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                 std::uint64_t message_id, PartialEmoji emoji, Snowflake user) {
    co_await http->delete_reaction(channel_id, message_id, emoji, std::move(user));
}

net::awaitable<void> clear_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                std::uint64_t message_id, PartialEmoji emoji) {
    co_await http->delete_all_reactions_for_emoji(channel_id, message_id, emoji);
}

// The unreachable co_return makes this a coroutine, so the exception reaches whoever awaits the
// result instead of escaping from remove() or clear() directly.
net::awaitable<void> fail(const char* text) {
    throw std::runtime_error(text);
    co_return;
}

}  // namespace

Reaction Reaction::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http,
                             const Message* message) {
    Reaction r;
    r.emoji = PartialEmoji::from_data(detail::required_object(data, "emoji"));
    r.count = detail::integer_or(data, "count", 0);
    r.me = detail::bool_or(data, "me", false);
    r._http = http;
    // With a null `message` the weak reference stays empty, so message() returns null and both
    // actions fail.
    if (message) r.message_ = message->anchor();
    return r;
}

const Message* Reaction::message() const noexcept {
    const auto anchor = message_.lock();
    return anchor ? anchor->message : nullptr;
}

// Not a coroutine itself: the check and the copying happen during the call, while this Reaction
// still exists.
net::awaitable<void> Reaction::remove(Snowflake user) const {
    const Message* m = message();
    if (!_http || !m) return fail("Cannot remove reaction without HTTPClient and Message");
    // Ids are copied now: the message may be gone by the time the request is made.
    return remove_impl(_http, m->channel_id, m->id, emoji, std::move(user));
}

// The id is taken before this returns, so `user` need not outlive the call.
net::awaitable<void> Reaction::remove(const User& user) const { return remove(user.id); }

net::awaitable<void> Reaction::clear() const {
    const Message* m = message();
    if (!_http || !m) return fail("Cannot clear reaction without HTTPClient and Message");
    return clear_impl(_http, m->channel_id, m->id, emoji);
}

std::string Reaction::repr() const {
    return detail::ReprBuilder("Reaction")
        .raw("emoji", emoji.repr())
        .field("count", count)
        .field("me", me)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Reaction& reaction) {
    return os << reaction.to_string();
}

}  // namespace corvane
