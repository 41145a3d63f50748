#pragma once
// A poll attached to a message: the question, each answer with its emoji, and the vote counts
// once Discord reports them (final when the poll has closed). Plain value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace discord {

// An answer's emoji: a custom one has an id, a standard one only its character(s) as name.
struct PollEmoji {
    std::optional<std::uint64_t> id;
    std::string name;
    bool animated = false;
    friend bool operator==(const PollEmoji&, const PollEmoji&) = default;
};

struct PollAnswer {
    int answer_id = 0;
    std::string text;
    std::optional<PollEmoji> emoji;
    std::optional<int> votes;  // absent until Discord reports results
    friend bool operator==(const PollAnswer&, const PollAnswer&) = default;
};

struct Poll {
    std::string question;
    std::vector<PollAnswer> answers;
    bool finalized = false;  // the results are the closed poll's, not a running count

    static Poll from_data(const nlohmann::json& data);
    friend bool operator==(const Poll&, const Poll&) = default;
};

}  // namespace discord
