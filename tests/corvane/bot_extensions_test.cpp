/*
 * Drives a Bot through loading, unloading and reloading extension units from disk, and checks what
 * stays registered after success and after failure. The fixture builds a scratch directory, points
 * the bot at it and installs one unit, so a test can use the name cogs.greeter at once. Tests swap
 * the unit with install, run the bot's coroutines to their end with net::run, and use error_of to
 * turn a failure into text. The tests for failing hooks first register a command whose name makes
 * the unit's setup or teardown throw.
 */
#include "corvane/bot.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/log_capture.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

net::awaitable<void> noop(Message, CommandArgs) { co_return; }

// A scratch search path holding cogs/greeter.so, copied from one of the built units.
class BotExtensions : public ::testing::Test {
protected:
    BotExtensions() {
        // Process id plus test name keeps parallel test processes, and successive tests in one
        // process, out of each other's directory.
        root_ = fs::temp_directory_path() / ("corvane_ext_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / "cogs");
        bot_.extension_path = root_;
        install("greeter_v1");
    }
    ~BotExtensions() override { fs::remove_all(root_); }

    // A fresh file (new inode), as a deployment would write it.
    void install(const std::string& unit, const std::string& as = "greeter") {
        fs::path target = root_ / "cogs" / (as + ".so");
        // Removing first matters twice: copy_file throws if the target exists, and writing over
        // the old file would alter an inode that a loaded unit may still be mapped from. A target
        // that does not exist is no error.
        fs::remove(target);
        fs::copy_file(fs::path(CORVANE_TEST_EXTENSION_DIR) / (unit + ".so"), target);
    }

    // Success gives "no error", so a comparison with an expected message then fails readably. The
    // caller builds the awaitable before the try block is entered, so only what is thrown while it
    // runs is caught.
    std::string error_of(net::awaitable<void> op) {
        try {
            net::run(std::move(op));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    LogCapture log_{"corvane"};
    fs::path root_;
    Bot bot_;
};

TEST_F(BotExtensions, LoadRunsSetupAndUnloadRunsTeardown) {
    net::run(bot_.load_extension("cogs.greeter"));
    EXPECT_TRUE(log_.contains("INFO Loaded extension: cogs.greeter"));
    EXPECT_TRUE(bot_.get_command("greet_v1"));
    EXPECT_TRUE(bot_.get_cog("Greeter"));
    EXPECT_TRUE(bot_.get_command("hello"));
    EXPECT_EQ(bot_.extensions().count("cogs.greeter"), 1u);
    EXPECT_EQ(error_of(bot_.load_extension("cogs.greeter")), "Extension 'cogs.greeter' is already loaded");

    net::run(bot_.unload_extension("cogs.greeter"));
    EXPECT_TRUE(log_.contains("INFO Unloaded extension: cogs.greeter"));
    EXPECT_TRUE(bot_.extensions().empty());
    // Teardown removed the cog; the plain command's code is gone with the unit, so it goes too.
    EXPECT_FALSE(bot_.get_cog("Greeter"));
    EXPECT_FALSE(bot_.get_command("greet_v1"));
    EXPECT_EQ(error_of(bot_.unload_extension("cogs.greeter")), "Extension 'cogs.greeter' is not loaded");
    EXPECT_EQ(error_of(bot_.reload_extension("cogs.greeter")), "Extension 'cogs.greeter' is not loaded");
}

TEST_F(BotExtensions, ReloadReadsTheFileAfresh) {
    net::run(bot_.load_extension("cogs.greeter"));
    net::run(bot_.unload_extension("cogs.greeter"));
    install("greeter_v2");
    net::run(bot_.load_extension("cogs.greeter"));
    EXPECT_TRUE(bot_.get_command("greet_v2"));
    EXPECT_FALSE(bot_.get_command("greet_v1"));

    // This time the file is swapped while v2 is still loaded, so reload has to drop the old unit
    // and open the path again.
    install("greeter_v1");
    net::run(bot_.reload_extension("cogs.greeter"));
    EXPECT_TRUE(log_.contains("INFO Reloaded extension: cogs.greeter"));
    EXPECT_TRUE(bot_.get_command("greet_v1"));
    EXPECT_FALSE(bot_.get_command("greet_v2"));
}

TEST_F(BotExtensions, LoadFailuresCarryTheirTexts) {
    install("nosetup", "plain");
    EXPECT_EQ(error_of(bot_.load_extension("cogs.plain")),
              "Extension 'cogs.plain' is missing a setup() function. Extensions must have an async setup(bot) function.");
    EXPECT_TRUE(error_of(bot_.load_extension("cogs.absent")).starts_with("Failed to import extension 'cogs.absent': "));
    // cogs/greeter.so does exist, so the exact text shows that "cogs/greeter" is refused for its
    // form and not for a missing file.
    for (const char* bad : {"../cogs.greeter", "cogs..greeter", "cogs/greeter", "", "cogs.greeter."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_of(bot_.load_extension(bad)),
                  std::string("Failed to import extension '") + bad + "': invalid extension name");
    }
    EXPECT_TRUE(bot_.extensions().empty());
}

TEST_F(BotExtensions, FailingSetupLeavesItsWorkAndIsNotRecorded) {
    bot_.command("fail_greeter_setup", noop);
    EXPECT_EQ(error_of(bot_.load_extension("cogs.greeter")), "Failed to load extension 'cogs.greeter': setup exploded");
    // Nothing is rolled back: the extension is not recorded, yet the cog and command that setup
    // had added remain on the bot.
    EXPECT_TRUE(bot_.extensions().empty());
    EXPECT_TRUE(bot_.get_cog("Greeter"));
    EXPECT_TRUE(bot_.get_command("greet_v1"));
}

TEST_F(BotExtensions, FailingTeardownIsLoggedAndTheUnitStillUnloads) {
    net::run(bot_.load_extension("cogs.greeter"));
    // Registered after the load, so setup runs normally and only teardown meets it.
    bot_.command("fail_greeter_teardown", noop);
    net::run(bot_.unload_extension("cogs.greeter"));
    EXPECT_TRUE(log_.contains("ERROR Error in teardown for extension 'cogs.greeter': teardown exploded"));
    EXPECT_TRUE(bot_.extensions().empty());
    EXPECT_FALSE(bot_.get_cog("Greeter"));
    // This command came from the test and not from the unit, so unloading leaves it alone.
    EXPECT_TRUE(bot_.get_command("fail_greeter_teardown"));
}

}  // namespace
}  // namespace corvane
