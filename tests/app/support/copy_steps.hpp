#pragma once
// The copy operations of the main menu as rows (menu key, prompts and answers, closing text),
// so the end-to-end proofs drive the same full copy however they set up the services.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"

namespace testing_support {

struct CopyStep {
    const char* name;
    const char* menu_key;
    std::vector<std::pair<const char*, const char*>> answers;  // prompt text, then what is typed
    const char* done;                                          // printed when the step has finished
};

// Structure, roles with their permissions, emojis and stickers, server metadata, and the
// history of the sample's busiest channel ("general", listed first) from its oldest message
// onto its namesake.
inline const std::vector<CopyStep>& full_copy() {
    static const std::vector<CopyStep> steps = {
        {"structure", "1", {{"(B) Back", ""}}, "Server Template cloned!"},
        {"roles", "2", {{"(B) Back", "1"}}, "Role migration complete!"},
        {"permissions", "2", {{"(B) Back", "2"}, {"(Y) Proceed with Permission synchronization", ""}},
         "Permission synchronization complete!"},
        {"emojis and stickers", "3", {{"(3) Sync Emojis and Stickers", "3"}}, "Migration complete!"},
        {"metadata", "4", {{"(4) Sync Everything", "4"}}, "Server Banner [DONE]"},
        {"history of general",
         "5",
         {{"Select Discord Channel", "1"},
          {"Select Corvane Channel", ""},
          {"Start migration", ""},
          {"to Corvane #general?", "y"}},
         "messages migrated to general."},
    };
    return steps;
}

// Runs `steps` from the main menu, then leaves the tool with status 0. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void run_copy(PtySession& tool, const std::vector<CopyStep>& steps,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(tool.wait_for("Select an option", limit)) << tool.output();
        tool.send(std::string(step.menu_key) + "\r");
        for (const auto& [question, answer] : step.answers) {
            ASSERT_TRUE(tool.wait_for(question, limit)) << tool.output();
            tool.send(std::string(answer) + "\r");
        }
        ASSERT_TRUE(tool.wait_for(step.done, limit)) << tool.output();
    }
    ASSERT_TRUE(tool.wait_for("Select an option", limit)) << tool.output();
    tool.send("q\r");
    EXPECT_EQ(tool.wait_exit(limit), 0);
}

}  // namespace testing_support
