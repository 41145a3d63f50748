#pragma once
// Matches a request path against a route template ("/channels/{channel_id}/messages") for
// both stand-in services. Segments are compared one by one, empty ones included, so a
// trailing or doubled slash changes the shape; a placeholder takes one non-empty segment,
// percent-decoded, as a real API refuses "/channels//messages" before it looks at ids.
// Pure functions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

using PathParams = std::map<std::string, std::string>;

// The segments between slashes; one leading slash is ignored ("/a//b/" -> a, "", b, "").
std::vector<std::string_view> path_segments(std::string_view path);

// The placeholder values when `path` fits `path_template`, nullopt otherwise.
std::optional<PathParams> match_path_template(std::string_view path_template, std::string_view path);

}  // namespace sandbox
