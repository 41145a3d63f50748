/*
 * Turns messages into REST calls and replies into messages, and keeps each message's reactions
 * able to find it. Actions copy the client and ids into free coroutines, so a Message may go away
 * while its request runs; sending and editing return a new Message and leave this one as it was.
 * Reactions do not store the message's address: they share a small anchor object that does.
 * Copying a message therefore needs a new anchor, while moving one hands the anchor over and
 * corrects its pointer, and any new way of relocating a Message has to do the same.
 */
#include "corvane/models/message.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/bound_client.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

constexpr const char* UNBOUND = "Message is not bound to an HTTP client";

// Ready-made JSON is passed through unchecked. A further alternative in EmbedArg would need its
// own branch, since std::get throws on any kind other than Json.
Json embed_json(const EmbedArg& e) {
    if (const auto* embed = std::get_if<Embed>(&e)) return embed->to_dict();
    return std::get<Json>(e);
}

// The send arguments in the shapes that send_message takes. Absent and empty are kept apart: no
// embeds leaves the field absent, while a given empty list becomes [].
struct Outgoing {
    std::optional<std::string> content;
    std::optional<Json> embeds;
    std::optional<std::vector<AttachmentRecord>> files;
    std::optional<Json> message_reference;
};

// A single `embed` wins over `embeds`, a single `file` over `files`; files are read here,
// before anything is sent, so a missing file fails the call without a request.
Outgoing prepare(Message::SendArgs args) {
    Outgoing out;
    out.content = std::move(args.content);
    if (args.embed) {
        // Json::array forces a one-element list; a bare braced list leaves it to the library to
        // choose between an array and an object.
        out.embeds = Json::array({embed_json(*args.embed)});
    } else if (args.embeds) {
        out.embeds = Json::array();
        for (const auto& e : *args.embeds) out.embeds->push_back(embed_json(e));
    }
    if (args.file) {
        out.files = std::vector<AttachmentRecord>{args.file->to_dict()};
    } else if (args.files) {
        out.files.emplace();
        for (auto& f : *args.files) out.files->push_back(f.to_dict());
    }
    out.message_reference = std::move(args.message_reference);
    return out;
}

net::awaitable<Message> send_impl(std::shared_ptr<HTTPClient> http, Snowflake channel_id, Message::SendArgs args) {
    require_client(http, UNBOUND);
    // Stays after the client check, so no file is read for a message that cannot be sent.
    Outgoing out = prepare(std::move(args));
    Json reply = co_await http->send_message(std::move(channel_id), std::move(out.content),
                                             std::move(out.embeds), std::move(out.files),
                                             std::move(out.message_reference));
    // Runs after the request has completed: an exception from here means the reply could not be
    // parsed, not that nothing was sent, so retrying blindly may post twice.
    co_return Message::from_data(reply, http);
}

// Absent content or embeds are passed on as absent; the meaning of leaving one out is not decided
// here.
net::awaitable<Message> edit_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                  std::uint64_t message_id, std::optional<std::string> content,
                                  std::optional<Json> embeds) {
    require_client(http, UNBOUND);
    Json reply = co_await http->edit_message(channel_id, message_id, std::move(content),
                                             std::move(embeds));
    co_return Message::from_data(reply, http);
}

net::awaitable<void> delete_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                 std::uint64_t message_id) {
    require_client(http, UNBOUND);
    co_await http->delete_message(channel_id, message_id);
}

net::awaitable<void> add_reaction_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                       std::uint64_t message_id, EmojiValue emoji) {
    require_client(http, UNBOUND);
    co_await http->add_reaction(channel_id, message_id, std::move(emoji));
}

net::awaitable<void> remove_reaction_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                          std::uint64_t message_id, EmojiValue emoji,
                                          Snowflake user) {
    require_client(http, UNBOUND);
    co_await http->delete_reaction(channel_id, message_id, std::move(emoji), std::move(user));
}

net::awaitable<void> clear_reactions_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                          std::uint64_t message_id) {
    require_client(http, UNBOUND);
    co_await http->delete_all_reactions(channel_id, message_id);
}

net::awaitable<void> clear_reaction_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                         std::uint64_t message_id, EmojiValue emoji) {
    require_client(http, UNBOUND);
    co_await http->delete_all_reactions_for_emoji(channel_id, message_id, std::move(emoji));
}

}  // namespace

// The copied reactions still refer to the other message's anchor, and anchor_ is deliberately not
// copied. adopt_reactions points them at this message instead.
Message::Message(const Message& other) : MessageFields(other), channel_(other.channel_) {
    adopt_reactions();
}

// Moving the base takes only the MessageFields part of `other`, so reading its channel_ and
// anchor_ afterwards is valid. Being noexcept lets std::vector move messages when it grows instead
// of copying them and creating new anchors.
Message::Message(Message&& other) noexcept
    : MessageFields(std::move(other)),
      channel_(std::move(other.channel_)),
      anchor_(std::move(other.anchor_)) {
    // One store redirects every reaction that shares the anchor, including copies held elsewhere.
    // `other` is left without an anchor and would create its own on demand.
    if (anchor_) anchor_->message = this;
}

Message& Message::operator=(const Message& other) {
    // Without this check a self-assignment would replace the anchor, and reactions copied out
    // earlier would lose their link to this message.
    if (this != &other) {
        MessageFields::operator=(other);
        channel_ = other.channel_;
        adopt_reactions();
    }
    return *this;
}

Message& Message::operator=(Message&& other) noexcept {
    // Guards against moving the fields onto themselves, which may leave strings and vectors with
    // unspecified content.
    if (this != &other) {
        MessageFields::operator=(std::move(other));
        channel_ = std::move(other.channel_);
        // Reactions copied out of the old content now read their message as gone.
        anchor_ = std::move(other.anchor_);
        if (anchor_) anchor_->message = this;
    }
    return *this;
}

void Message::adopt_reactions() {
    // Dropping the old anchor first makes anchor() below create a fresh one, so nothing tied to
    // the previous content is reused.
    anchor_.reset();
    // Avoids an allocation for messages without reactions; the anchor then stays null until
    // someone asks for it.
    if (reactions.empty()) return;
    const auto a = anchor();
    for (auto& r : reactions) r.message_ = a;
}

std::shared_ptr<const detail::MessageAnchor> Message::anchor() const {
    // Created on first use, even from a const message, and then shared by later calls. The
    // unsynchronised write means that two threads must not call this at once on one Message. The
    // anchor holds `this`, hence the repointing in both move operations.
    if (!anchor_) anchor_ = std::make_shared<detail::MessageAnchor>(detail::MessageAnchor{this});
    return anchor_;
}

// author, id, channel_id and timestamp are mandatory and throw when missing. content falls back to
// "" and the lists to empty, though a mention that User::from_data rejects fails the whole
// message.
Message Message::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    Message m;
    m.author = User::from_data(required_object(data, "author"), http);
    if (const Json* list = optional_array(data, "mentions")) {
        m.mentions.reserve(list->size());
        for (const auto& u : *list) m.mentions.push_back(User::from_data(u, http));
    }
    m.id = required_snowflake(data, "id");
    m.channel_id = required_snowflake(data, "channel_id");
    m.content = text_or(data, "content", "");
    m.timestamp = required_text(data, "timestamp");
    m.edited_timestamp = optional_text(data, "edited_timestamp");
    m.guild_id = optional_snowflake(data, "guild_id");
    m.embeds = object_list(data, "embeds");
    m.attachments = object_list(data, "attachments");
    m.pinned = bool_or(data, "pinned", false);
    m._http = http;
    // Filled last, so Reaction::from_data is handed a message whose other fields are already set.
    // &m is the address of a local: returning m either builds it in place or runs the move
    // constructor, which redirects the anchor.
    if (const Json* list = optional_array(data, "reactions")) {
        m.reactions.reserve(list->size());
        for (const auto& r : *list) m.reactions.push_back(Reaction::from_data(r, http, &m));
    }
    return m;
}

net::awaitable<Message> Message::send(SendArgs args) const {
    return send_impl(_http, channel_id, std::move(args));
}

net::awaitable<Message> Message::reply(SendArgs args) const {
    // A braced list of pairs that start with text becomes a JSON object. Message 7 in channel 9 of
    // guild 3 gives {"message_id": "7", "channel_id": "9", "guild_id": "3"}, with the ids as text.
    Json reference = {{"message_id", std::to_string(id)},
                      {"channel_id", std::to_string(channel_id)}};
    if (guild_id) reference["guild_id"] = std::to_string(*guild_id);
    // Overwrites any message_reference the caller put into args; use send to refer to another
    // message.
    args.message_reference = std::move(reference);
    return send_impl(_http, channel_id, std::move(args));
}

net::awaitable<Message> Message::send_to_channel(Snowflake target, SendArgs args) const {
    // Takes only the client from this message; its own channel and id play no part.
    return send_impl(_http, std::move(target), std::move(args));
}

net::awaitable<Message> Message::edit(std::optional<std::string> content,
                                      std::optional<Json> embeds) const {
    return edit_impl(_http, channel_id, id, std::move(content), std::move(embeds));
}

// Only the service is told: this object keeps its content, and the reaction actions below likewise
// leave `reactions` as parsed.
net::awaitable<void> Message::delete_() const { return delete_impl(_http, channel_id, id); }

net::awaitable<void> Message::add_reaction(EmojiValue emoji) const {
    return add_reaction_impl(_http, channel_id, id, std::move(emoji));
}

net::awaitable<void> Message::remove_reaction(EmojiValue emoji, Snowflake user) const {
    return remove_reaction_impl(_http, channel_id, id, std::move(emoji), std::move(user));
}

net::awaitable<void> Message::remove_reaction(EmojiValue emoji, const User& user) const {
    // Reads only the id, before the awaitable is returned, so the User need not outlive the call.
    return remove_reaction(std::move(emoji), Snowflake(user.id));
}

net::awaitable<void> Message::clear_reactions() const {
    return clear_reactions_impl(_http, channel_id, id);
}

net::awaitable<void> Message::clear_reaction(EmojiValue emoji) const {
    return clear_reaction_impl(_http, channel_id, id, std::move(emoji));
}

std::string Message::repr() const {
    auto users = [](const std::vector<User>& list) {
        std::string out = "[";
        // The separator goes before every element but the first, so an empty list gives "[]".
        for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i].repr();
        return out + "]";
    };
    auto objects = [](const std::vector<Json>& list) {
        // -1 keeps the dump on one line. The replace handler substitutes invalid UTF-8; the
        // default one would throw, and printing a message for a log must not fail on its content.
        return Json(list).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::string reaction_list = "[";
    for (std::size_t i = 0; i < reactions.size(); ++i)
        reaction_list += (i ? ", " : "") + reactions[i].repr();
    reaction_list += "]";
    return detail::ReprBuilder("Message")
        .field("id", id)
        .field("channel_id", channel_id)
        .field("content", content)
        .raw("author", author.repr())
        .field("timestamp", timestamp)
        .field("edited_timestamp", edited_timestamp)
        .field("guild_id", guild_id)
        .raw("embeds", objects(embeds))
        .raw("attachments", objects(attachments))
        .raw("mentions", users(mentions))
        .field("pinned", pinned)
        .raw("reactions", reaction_list)
        .str();
}

// Streams the full field dump, whereas Guild and GuildMember stream just a name.
std::ostream& operator<<(std::ostream& os, const Message& message) { return os << message.repr(); }

}  // namespace corvane
