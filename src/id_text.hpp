#pragma once
// The base of the tool's id types (SourceId and TargetId of the state store, the writer's
// ChannelId and OverwriteId): each derives from IdText with an explicit constructor, so ids
// of different roles never convert into each other. Plain values; any thread.
#include <concepts>
#include <string>
#include <string_view>
#include <utility>

namespace gravlin {

// An id argument: decimal text as given, or an integer turned into its decimal text.
class IdText {
public:
    IdText(std::string_view s) : text_(s) {}
    IdText(const char* s) : text_(s) {}
    IdText(const std::string& s) : text_(s) {}
    IdText(std::string&& s) : text_(std::move(s)) {}
    template <std::integral T>
    IdText(T v) : text_(std::to_string(v)) {}
    const std::string& str() const& noexcept { return text_; }
    std::string str() && noexcept { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace gravlin
