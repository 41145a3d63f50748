// The real binary's command line: --help and --version answer and end, an unknown argument
// is refused with status 2, all before the tool would move into a terminal window or touch
// its working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* USAGE = "Usage: corvane-gravlin [--help | --version]\n";

struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output starts with; empty: nothing at all
    std::string err;  // the same for standard error
};

TEST(CommandLine, HelpAndVersionAnswerAndAnythingElseIsRefused) {
    const std::string usage = USAGE;
    const Row rows[] = {
        {"help", {"--help"}, 0, usage, ""},
        {"version", {"--version"}, 0, std::string("corvane-gravlin ") + GRAVLIN_VERSION + "\n", ""},
        {"unknown option", {"--verbose"}, 2, "", "Unknown option: --verbose\n\n" + usage},
        {"a plain word", {"config.yaml"}, 2, "", "Unknown option: config.yaml\n\n" + usage},
        {"anything after an option", {"--help", "now"}, 2, "", "Unknown option: now\n\n" + usage},
        {"an empty argument", {""}, 2, "", "Unknown option: \n\n" + usage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work, bin;
        // A terminal program on the search path records a relaunch: the arguments are answered
        // before the tool would move into a window, even with no terminal on either side.
        const std::string record = (work / "relaunched.txt").string();
        std::ofstream(bin / "xterm") << "#!/bin/sh\necho relaunched > " << record << "\n";
        fs::permissions(bin / "xterm", fs::perms::owner_all);
        testing_support::EnvChanges env{{"PATH", bin.str()}, {"CORVANE_GRAVLIN_RELAUNCHED", std::nullopt}};
        auto run = testing_support::run_captured(testing_support::tool_path(), row.args, work.str(), env);
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(row.out.empty() ? run.out.empty() : run.out.starts_with(row.out)) << run.out;
        EXPECT_TRUE(row.err.empty() ? run.err.empty() : run.err.starts_with(row.err)) << run.err;
        if (row.name == std::string("version")) {
            EXPECT_EQ(run.out, row.out);
        }
        EXPECT_TRUE(fs::is_empty(work.str())) << "the working folder was touched (config.yaml, migration.log, a relaunch)";
    }
}

TEST(CommandLine, HelpNamesTheFilesAndTheEnvironment) {
    TempDir work;
    auto run = testing_support::run_captured(testing_support::tool_path(), {"--help"}, work.str(), {});
    for (const char* word : {"config.yaml", "state.json.journal", "migration.log", "migration-report.md",
                             "CORVANE_API_URL", "DISCORD_API_URL",
                             "DISCORD_CDN_URL", "DISCORD_MEDIA_URL", "CORVANE_CDN_URL", "CORVANE_STATIC_CDN_URL",
                             "NO_COLOR", "SSL_CERT_FILE", "README.md"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
