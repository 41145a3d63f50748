#pragma once
// Rewrites the mentions, channel links and custom emojis of a copied message's text so that it
// reads right in the target and notifies nobody there: user and role mentions become plain
// "@name" text (names as plain_name gives them), @everyone and @here are defused (also in code),
// channel links and emojis point at their copies (or fall back to their names). Code spans and
// code blocks stay as they are otherwise; a backslash escapes the character after it, as the
// services read it. Pure function; any thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "src/corvane_bot/safe_text.hpp"

namespace gravlin {

// What the rewriting knows. Names are the source's; targets are decimal ids in the target.
struct TextContext {
    std::map<std::uint64_t, std::string> user_names;       // the message's mentioned users
    std::map<std::uint64_t, std::string> role_names;       // the source server's roles
    std::map<std::uint64_t, std::string> channel_names;    // source channels and categories
    std::map<std::uint64_t, std::string> channel_targets;  // copied channels and categories
    std::map<std::uint64_t, std::string> emoji_targets;    // copied emojis
};

[[nodiscard]] std::string rewrite_mentions(std::string_view text, const TextContext& context);

}  // namespace gravlin
