#pragma once
// What a route handler of the stand-in service gets: the request, the captured path values,
// the state and the settings, plus the checks every handler needs (body parsing, access to a
// community or channel the bot may see). Internal to the service; loop thread only. The Call
// only borrows: the Service keeps everything alive while a handler runs.
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/corvane/api_error.hpp"
#include "sandbox/corvane/options.hpp"
#include "sandbox/corvane/router.hpp"
#include "sandbox/corvane/store.hpp"
#include "sandbox/http_server.hpp"

namespace sandbox::corvane {

struct Call {
    const Request& request;
    const RouteParams& params;
    Store& store;
    const Options& options;
    std::string public_base;  // "http://127.0.0.1:PORT", for attachment URLs

    [[nodiscard]] const std::string& param(const std::string& name) const { return params.at(name); }
    [[nodiscard]] std::optional<std::string> query(std::string_view name) const;
    // The body as a JSON object; an empty body reads as {}. 400 otherwise.
    [[nodiscard]] Json json_body() const;

    // 404 when unknown, 403 when the bot is not in the community.
    GuildRecord& guild(const std::string& id) const;
    ChannelRecord& channel(const std::string& id) const;
    Json& webhook(const std::string& id) const;
};

Response reply(int status, const Json& body);
Response no_content();

// Looks an object up by "id" in a list; 404 "Unknown <what>" when absent.
Json& find_by_id(std::vector<Json>& list, const std::string& id, const std::string& what);

// Body member readers: absent -> nullopt; wrong type or out of range -> 400 naming the field.
std::optional<std::string> text_member(const Json& body, const char* field, std::size_t min_len, std::size_t max_len);
std::optional<long long> int_member(const Json& body, const char* field, long long min, long long max);
std::optional<bool> bool_member(const Json& body, const char* field);
// An id given as decimal text or number; JSON null reads as an empty text.
std::optional<std::string> id_member(const Json& body, const char* field);
// A permission bit set sent as decimal text (or a number).
std::optional<std::string> permissions_member(const Json& body, const char* field);

// A "data:image/...;base64,..." member: stored, and its hash returned. JSON null gives
// null (the image is removed). Anything else is a 400: image members must be data URIs.
Json image_member(Store& store, const Json& value, const char* field, bool allow_empty);

std::size_t utf8_length(std::string_view s);

}  // namespace sandbox::corvane
