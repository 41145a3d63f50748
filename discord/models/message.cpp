/*
 * Assembles a Message from the API's JSON, handing nested objects to their own models. Embeds and
 * stickers are read leniently, each failure costing only that element. Errors from the other parts
 * leave from_data, so the caller gets no Message at all. The id comes first, since the warnings
 * name it and the creation time is computed from it.
 */
#include "discord/models/message.hpp"

#include "discord/errors.hpp"
#include "discord/loggers.hpp"
#include "discord/models/json_member.hpp"

namespace discord {

namespace {

// Stricter than readable_items: one attachment that cannot be read throws and takes the whole
// message with it. This also serves the snapshots of a forward.
std::vector<Attachment> attachments_of(const nlohmann::json& data) {
    std::vector<Attachment> out;
    auto it = data.find("attachments");
    if (it == data.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (const auto& a : *it) out.push_back(Attachment::from_data(a));
    return out;
}

// The readable elements of the list under `key`; one that cannot be read must not cost the
// message its text, so it is logged and left out.
template <class T, class Parse>
std::vector<T> readable_items(const nlohmann::json& data, const char* key, std::uint64_t message_id, Parse parse) {
    std::vector<T> out;
    auto it = data.find(key);
    if (it == data.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        // The try sits inside the loop, so elements after a bad one are still read and the order
        // is kept. Two handlers are needed because the models throw DiscordException for their own
        // checks, while a missing key or a failed conversion raises the JSON library's exception.
        try {
            out.push_back(parse(item));
        } catch (const DiscordException& e) {
            loggers::client().warning("Left out an element of \"{}\" of message {}, it cannot be read: {}", key,
                                      message_id, e.what());
        } catch (const nlohmann::json::exception& e) {
            loggers::client().warning("Left out an element of \"{}\" of message {}, it cannot be read: {}", key,
                                      message_id, e.what());
        }
    }
    return out;
}

MessageFlags flags_of(const nlohmann::json& data) {
    auto it = data.find("flags");
    // Flags that are absent or not an integer count as none set. A value of 16384 is 1 << 14, so
    // forwarded() is then true.
    if (it == data.end() || !it->is_number_integer()) return {};
    return MessageFlags{it->get<std::uint64_t>()};
}

}  // namespace

Message Message::from_data(const nlohmann::json& data, const Endpoints& endpoints) {
    Message m;
    m.id = parse_snowflake(data.at("id"));
    // 0 stands for a channel id that was not given.
    m.channel_id = optional_snowflake(data, "channel_id").value_or(0);
    m.type = member_or(data, "type", 0);
    m.content = member_or(data, "content", std::string{});
    m.attachments = attachments_of(data);
    m.embeds = readable_items<Embed>(data, "embeds", m.id, [](const nlohmann::json& e) { return Embed::from_data(e); });
    m.sticker_items = readable_items<Sticker>(data, "sticker_items", m.id, [&endpoints](const nlohmann::json& s) {
        return Sticker::from_data(s, endpoints);
    });
    m.flags = flags_of(data);
    if (auto it = data.find("message_snapshots"); it != data.end() && it->is_array()) {
        for (const auto& snap : *it) {
            auto inner = snap.find("message");
            // An entry without a message object is skipped, so there can be fewer snapshots than
            // entries sent.
            if (inner == snap.end() || !inner->is_object()) continue;
            m.message_snapshots.push_back(
                MessageSnapshot{member_or(*inner, "content", std::string{}), attachments_of(*inner), flags_of(*inner)});
        }
    }
    if (auto it = data.find("message_reference"); it != data.end() && it->is_object()) {
        MessageReference ref;
        // A reference without a type counts as DEFAULT; its three ids are each optional on their
        // own.
        ref.type = static_cast<MessageReferenceType>(member_or(*it, "type", 0));
        ref.message_id = optional_snowflake(*it, "message_id");
        ref.channel_id = optional_snowflake(*it, "channel_id");
        ref.guild_id = optional_snowflake(*it, "guild_id");
        m.reference = ref;
    }
    // The author is required: at() throws when the key is absent.
    m.author = User::from_data(data.at("author"), endpoints);
    m.created_at = snowflake_time(m.id);
    // A thread that is absent or not an object leaves the field unset, but an object that Channel
    // cannot read fails the message. The same holds for the poll.
    if (auto it = data.find("thread"); it != data.end() && it->is_object()) m.thread = Channel::from_data(*it);
    if (auto it = data.find("mentions"); it != data.end() && it->is_array())
        for (const auto& u : *it) m.mentions.push_back(User::from_data(u, endpoints));
    if (auto it = data.find("mention_roles"); it != data.end() && it->is_array())
        for (const auto& r : *it) m.mention_roles.push_back(parse_snowflake(r));
    if (auto it = data.find("poll"); it != data.end() && it->is_object()) m.poll = Poll::from_data(*it);
    return m;
}

}  // namespace discord
