#pragma once
// The target refuses a post longer than POST_LENGTH_LIMIT characters, so a long message goes
// out as several posts: the first holds the head lines and as much of the body as fits, the
// others the rest of the body. Lengths are counted in code points, as the service counts them.
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gravlin {

// The most characters (code points) the target takes in one post's text.
inline constexpr std::size_t POST_LENGTH_LIMIT = 2000;

// The length of UTF-8 text as the target measures it: code points.
[[nodiscard]] std::size_t post_length(std::string_view text);

// `head` + `body` as one post when it fits in `limit`; else the body is cut, each cut at the
// last line break that keeps the post within the limit, else at the last blank, else hard
// (never inside a code point). The break a cut is made at is left out. Every post after the
// first starts with `continuation` (a quote that must go on). Never empty: the first post is
// there even when head and body are.
[[nodiscard]] std::vector<std::string> split_post(std::string_view head, std::string_view body,
                                                  std::size_t limit = POST_LENGTH_LIMIT,
                                                  std::string_view continuation = {});

// Keeps the first `most` posts of a split (at least one) and ends the last one kept with a line
// holding `note`, made room for by cutting that post again as split_post cuts (its code
// fences closed). False, and nothing changed, when there were no more than `most`.
bool keep_first_posts(std::vector<std::string>& posts, std::size_t most, std::string_view note,
                      std::size_t limit = POST_LENGTH_LIMIT);

}  // namespace gravlin
