#pragma once
// Reaction: one emoji's reactions on a message, as the message's JSON held them when it was
// built. Loop thread only for its actions. The back-reference to the owning Message is weak:
// it follows the message through copies and moves and reads as absent once that message is
// gone, so a Reaction kept longer than its Message never dangles. `_http` shares the REST
// client it came through.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/models/partial_emoji.hpp"
#include "corvane/snowflake.hpp"
#include "net/async.hpp"

namespace corvane {

class HTTPClient;
class Message;
struct User;

namespace detail {
// Shared between a Message and its reactions; the Message keeps it pointing at itself.
struct MessageAnchor {
    const Message* message = nullptr;
};
}  // namespace detail

struct Reaction {
    PartialEmoji emoji;
    std::int64_t count = 0;
    // Whether the current user reacted with this emoji.
    bool me = false;

    std::shared_ptr<HTTPClient> _http;

    // Needs the "emoji" object. `message` is the owning message, or null.
    [[nodiscard]] static Reaction from_data(const nlohmann::ordered_json& data,
                                            std::shared_ptr<HTTPClient> http = nullptr,
                                            const Message* message = nullptr);

    // The owning message; null when there is none or it no longer exists.
    [[nodiscard]] const Message* message() const noexcept;

    // Removes `user`'s reaction with this emoji ("@me" for the current user).
    [[nodiscard]] net::awaitable<void> remove(Snowflake user) const;
    [[nodiscard]] net::awaitable<void> remove(const User& user) const;
    // Removes every reaction with this emoji.
    [[nodiscard]] net::awaitable<void> clear() const;

    // The emoji's text form.
    [[nodiscard]] std::string to_string() const { return emoji.to_string(); }
    [[nodiscard]] std::string repr() const;

    // Counts change with every event; the emoji is what identifies a reaction.
    friend bool operator==(const Reaction& a, const Reaction& b) noexcept {
        return a.emoji == b.emoji;
    }

private:
    friend class Message;
    std::weak_ptr<const detail::MessageAnchor> message_;
};

std::ostream& operator<<(std::ostream& os, const Reaction& reaction);

}  // namespace corvane

template <>
struct std::hash<corvane::Reaction> {
    std::size_t operator()(const corvane::Reaction& r) const noexcept {
        return std::hash<corvane::PartialEmoji>{}(r.emoji);
    }
};
