/*
 * Checks when a SystemGroup takes one more message into its post and what a refusal leaves behind.
 * Each row fills a new group with filler text, offers it a single message, then compares the
 * answer, the text and the member list. The messages are parsed from JSON in memory, so no service
 * has to run.
 */
#include "src/core/system_group.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/core/message_kind.hpp"
#include "src/corvane_bot/post_split.hpp"

namespace {

using GroupJson = nlohmann::json;

const discord::Endpoints ENDPOINTS{"http://api.test/api/v10", "http://cdn.test", "http://media.test"};

// `extra` is merged last and replaces whole top-level keys: one with its own "author" would drop
// the default id and names together.
discord::Message kind_message(int type, GroupJson extra = GroupJson::object()) {
    GroupJson data{{"id", "1191531302092800002"},
                   {"channel_id", "60"},
                   {"type", type},
                   {"content", ""},
                   {"author", {{"id", "11"}, {"username", "alice"}, {"global_name", "Alice"}}}};
    data.update(extra);
    return discord::Message::from_data(data, ENDPOINTS);
}

TEST(SystemGroup, OnlySystemMessagesWithoutThreadsJoinWhileThePostFits) {
    // The length of a join's line ("-# T · Alice joined the server."), which the boundary rows add.
    const std::size_t line = gravlin::post_length(gravlin::system_line(kind_message(7), "T"));
    struct Row {
        const char* name;
        std::size_t already;  // characters the post holds before
        discord::Message next;
        bool joins;
    };
    const GroupJson with_thread{{"thread", {{"id", "70"}, {"type", 11}, {"name", "Side"}}}};
    // The boundary rows count the line break that joins two lines. With LIMIT - line - 1
    // characters present, adding 1 + line gives exactly LIMIT and fits; with LIMIT - line present
    // the sum is LIMIT + 1 and is refused.
    const Row rows[] = {
        {"a join after a pin", line, kind_message(7), true},
        {"an unknown kind", line, kind_message(63), true},
        {"a regular message ends the run", line, kind_message(0), false},
        {"a reply ends it", line, kind_message(19), false},
        {"a thread notice ends it", line, kind_message(18), false},
        {"a system message that starts a thread ends it", line, kind_message(7, with_thread), false},
        {"exactly at the limit with the break", gravlin::POST_LENGTH_LIMIT - line - 1, kind_message(7), true},
        {"one over the limit", gravlin::POST_LENGTH_LIMIT - line, kind_message(7), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gravlin::SystemGroup group;
        // Only the text is preset and the member list starts empty, so a size of 1 further down
        // counts just the message taken here.
        group.lines = std::string(row.already, 'x');
        const std::string before = group.lines;
        EXPECT_EQ(group.take(row.next, "T"), row.joins);
        if (row.joins) {
            EXPECT_EQ(group.lines, before + "\n" + gravlin::system_line(row.next, "T"));
            EXPECT_LE(gravlin::post_length(group.lines), gravlin::POST_LENGTH_LIMIT);
            EXPECT_EQ(group.members.size(), 1u);
        } else {
            // A refusal must leave no partial change, in the text or in the members.
            EXPECT_EQ(group.lines, before);
            EXPECT_TRUE(group.members.empty());
        }
    }
}

}  // namespace
