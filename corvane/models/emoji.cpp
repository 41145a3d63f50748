/*
 * Reads emoji records from JSON, formats them as text and deletes them through the REST client.
 * from_data() stores the client and guild id that delete_() later needs; delete_() passes copies
 * of them to a free coroutine, so the Emoji may go away while the request runs. Streaming an Emoji
 * prints to_string(), not repr().
 */
#include "corvane/models/emoji.hpp"

#include <stdexcept>

#include "corvane/http.hpp"
#include "corvane/models/json_fields.hpp"
#include "corvane/models/repr.hpp"

namespace corvane {
namespace {

net::awaitable<void> delete_impl(std::shared_ptr<HTTPClient> http, std::optional<std::uint64_t> guild_id,
                                 std::uint64_t emoji_id, std::optional<std::string> reason) {
    // The client is checked first, so an emoji lacking both client and guild id reports the
    // missing client. Both checks come before the pointer and the optional are dereferenced.
    if (!http) throw std::runtime_error("Cannot delete emoji without HTTPClient");
    if (!guild_id) throw std::runtime_error("Cannot delete emoji without guild_id");
    co_await http->delete_guild_emoji(*guild_id, emoji_id, std::move(reason));
}

}  // namespace

Emoji Emoji::from_data(const nlohmann::ordered_json& data, std::shared_ptr<HTTPClient> http,
                       std::optional<std::uint64_t> guild_id) {
    using namespace detail;
    Emoji e;
    e.id = required_snowflake(data, "id");
    e.name = text_or(data, "name", "");
    e.animated = bool_or(data, "animated", false);
    // A non-zero argument wins over the record: argument 7 beats a "guild_id" of 42, while 0
    // counts as not given and yields 42.
    e.guild_id = (guild_id && *guild_id != 0) ? guild_id : optional_snowflake(data, "guild_id");
    e.roles = snowflake_list(data, "roles");
    e.managed = bool_or(data, "managed", false);
    // Defaults to true, unlike the other flags: a record that doesn't mention availability counts
    // as usable.
    e.available = bool_or(data, "available", true);
    e._http = http;
    return e;
}

net::awaitable<void> Emoji::delete_(std::optional<std::string> reason) const {
    return delete_impl(_http, guild_id, id, std::move(reason));
}

// Name "wave" with id 7 gives "<:wave:7>", or "<a:wave:7>" when animated.
std::string Emoji::to_string() const {
    return std::string(animated ? "<a:" : "<:") + name + ":" + std::to_string(id) + ">";
}

std::string Emoji::repr() const {
    return detail::ReprBuilder("Emoji")
        .field("id", id)
        .field("name", name)
        .field("animated", animated)
        .field("guild_id", guild_id)
        .field("roles", roles)
        .field("managed", managed)
        .field("available", available)
        .str();
}

std::ostream& operator<<(std::ostream& os, const Emoji& emoji) { return os << emoji.to_string(); }

}  // namespace corvane
