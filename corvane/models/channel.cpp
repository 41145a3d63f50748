/*
 * Builds Channel values from JSON and runs their message actions. The member functions send() and
 * fetch_message() are not coroutines: they copy the client pointer and the id into a free
 * coroutine, which checks the client, awaits the REST call and parses the reply. The resulting
 * Message is given the same client, so it is bound the way the Channel was.
 */
#include "corvane/models/channel.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

constexpr const char* UNBOUND = "Channel is not bound to an HTTP client";

// A free function rather than a member coroutine, because a member's frame would hold a pointer to
// the Channel; here the frame owns the client reference, the id and the arguments.
net::awaitable<Message> send_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                  Channel::SendArgs args) {
    if (!http) throw std::runtime_error(UNBOUND);
    std::optional<Json> embeds;
    if (args.embed) {
        // A single embed still goes out as a list: one with only the title "Hi" gives [{"title":
        // "Hi"}].
        embeds = Json::array({args.embed->to_dict()});
    } else if (!args.embeds.empty()) {
        // Reached only with at least one embed, so an empty `embeds` vector leaves the argument
        // absent instead of passing [].
        embeds = Json::array();
        for (const auto& e : args.embeds) embeds->push_back(e.to_dict());
    }
    std::optional<std::vector<AttachmentRecord>> files;
    if (args.file) {
        files = std::vector<AttachmentRecord>{args.file->to_dict()};
    } else if (args.files) {
        // Makes the optional hold a list before the loop runs, so an empty input list stays
        // distinct from no list.
        files.emplace();
        for (auto& f : *args.files) files->push_back(f.to_dict());
    }
    Json reply = co_await http->send_message(channel_id, std::move(args.content),
                                             std::move(embeds), std::move(files),
                                             std::move(args.message_reference));
    // The client is needed again after the await, which is why it is not moved into the call
    // above.
    co_return Message::from_data(reply, http);
}

net::awaitable<Message> fetch_impl(std::shared_ptr<HTTPClient> http, std::uint64_t channel_id,
                                   Snowflake message_id) {
    if (!http) throw std::runtime_error(UNBOUND);
    Json reply = co_await http->get_message(channel_id, std::move(message_id));
    co_return Message::from_data(reply, http);
}

}  // namespace

Channel Channel::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http) {
    using namespace detail;
    Channel c;
    c.id = required_snowflake(data, "id");
    const auto& type = required(data, "type");
    // Without this check get<int>() would cut 1.5 down to 1, and a string would raise the JSON
    // library's own type error instead of std::invalid_argument.
    if (!type.is_number_integer()) throw std::invalid_argument("Member \"type\" must be an integer");
    c.type = type.get<int>();
    c.name = optional_text(data, "name");
    c.guild_id = optional_snowflake(data, "guild_id");
    c.position = optional_integer(data, "position");
    c.topic = optional_text(data, "topic");
    c.nsfw = bool_or(data, "nsfw", false);
    c.parent_id = optional_snowflake(data, "parent_id");
    c._http = http;
    return c;
}

net::awaitable<Message> Channel::send(SendArgs args) const {
    return send_impl(_http, id, std::move(args));
}

net::awaitable<Message> Channel::fetch_message(Snowflake message_id) const {
    return fetch_impl(_http, id, std::move(message_id));
}

std::string Channel::repr() const {
    return detail::ReprBuilder("Channel")
        .field("id", id)
        .field("type", type)
        .field("name", name)
        .field("guild_id", guild_id)
        .field("position", position)
        .field("topic", topic)
        .field("nsfw", nsfw)
        .field("parent_id", parent_id)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Channel& channel) { return os << channel.repr(); }

}  // namespace corvane
