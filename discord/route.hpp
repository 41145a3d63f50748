#pragma once
// One REST route: the method, the path template as Discord documents it
// ("/channels/{channel_id}/messages") and the values of its parameters. Rate limits are kept
// per template and per "major" parameter (channel, guild, webhook), as Discord assigns them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace discord {

struct Route {
    std::string method;
    std::string path_template;
    std::vector<std::pair<std::string, std::uint64_t>> params;

    // The template with every {name} replaced by its value.
    [[nodiscard]] std::string path() const;
    // "GET /channels/{channel_id}/messages": the key Discord maps to a bucket hash.
    [[nodiscard]] std::string key() const;
    // "channel_id=123" for the major parameters present, "" when there are none.
    [[nodiscard]] std::string major_params() const;
};

}  // namespace discord
