#include "src/core/state_lock.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"

namespace {

using gravlin::StateInUse;
using gravlin::StateLock;

// flock conflicts between two opens of the file also within one process, so one test process
// plays both copies of the tool.
TEST(StateLock, ASecondHolderIsRefusedWithThePidOfTheFirstUntilItLetsGo) {
    testing_support::ScratchDir dir;
    {
        StateLock first = StateLock::take("state.json");
        ASSERT_TRUE(first.held());
        struct stat info {};
        ASSERT_EQ(::stat("state.json.lock", &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        try {
            (void)StateLock::take("state.json");
            ADD_FAILURE() << "a second holder was let in";
        } catch (const StateInUse& e) {
            EXPECT_EQ(std::string(e.what()),
                      "state.json is in use by another corvane-gravlin (pid " + std::to_string(::getpid()) + ").");
        }
        EXPECT_FALSE(std::filesystem::exists("state.json")) << "the state itself is not touched";
    }
    EXPECT_TRUE(StateLock::take("state.json").held()) << "released with its holder";
}

// The state's own save then says what is wrong with the folder, in the words it always used.
TEST(StateLock, WhereNoLockFileCanBeMadeItHoldsNothingAndGoesOn) {
    testing_support::ScratchDir dir;
    EXPECT_FALSE(StateLock::take("missing-folder/state.json").held());
}

}  // namespace
