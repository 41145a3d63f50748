#pragma once
// The parts of one permission overwrite the writer sets: the target channel, the role or
// member it is for, and its two bit sets. Each is a type of its own, so a swapped channel and
// overwrite id, or allow and deny given positionally, fail to compile instead of opening a
// private channel. Plain values; any thread.
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>

#include "src/id_text.hpp"

namespace gravlin {

// Built explicitly from anything IdText accepts: ChannelId(target_channel_id).
struct ChannelId : IdText {
    template <class T>
        requires(std::constructible_from<IdText, T> && !std::derived_from<std::remove_cvref_t<T>, IdText>)
    explicit ChannelId(T&& v) : IdText(std::forward<T>(v)) {}
};
// The id of the role or member the overwrite is for.
struct OverwriteId : IdText {
    template <class T>
        requires(std::constructible_from<IdText, T> && !std::derived_from<std::remove_cvref_t<T>, IdText>)
    explicit OverwriteId(T&& v) : IdText(std::forward<T>(v)) {}
};

// Both bit sets as decimal text, as the services send them; written with their names:
// PermissionBits{.allow = a, .deny = d}.
struct PermissionBits {
    std::string allow;
    std::string deny;
    bool operator==(const PermissionBits&) const = default;
};

}  // namespace gravlin
