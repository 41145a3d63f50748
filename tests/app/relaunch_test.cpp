// Start-up without a terminal: the tool relaunches itself in the first terminal program that
// starts. Fake terminal programs on a private search path record how they were called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* DEBUG_LOG = "/tmp/gravlin_terminal_debug.log";

// A terminal program that writes its arguments and the relaunch marker to `record`.
void fake_terminal(const TempDir& bin, const std::string& name, const std::string& record) {
    std::ofstream(bin / name) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << record
                              << "\necho \"marker=$CORVANE_GRAVLIN_RELAUNCHED\" >> " << record << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
}

// A terminal program that cannot be started: its interpreter does not exist.
void broken_terminal(const TempDir& bin, const std::string& name) {
    std::ofstream(bin / name) << "#!/nonexistent/interpreter\n";
    fs::permissions(bin / name, fs::perms::owner_all);
}

std::uintmax_t log_size() {
    std::error_code ec;
    auto size = fs::file_size(DEBUG_LOG, ec);
    return ec ? 0 : size;
}

std::string log_since(std::uintmax_t offset) {
    std::ifstream in(DEBUG_LOG, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One test so that no two relaunch cases append to the shared debug log at the same time.
TEST(Relaunch, WithoutATerminalTheToolMovesIntoTheFirstTerminalThatStarts) {
    struct Row {
        const char* name;
        std::vector<std::string> installed;  // "broken:" prefix: cannot start
        std::optional<std::string> marker;
        std::optional<std::string> launched;  // terminal expected to record its call
        std::vector<std::string> args;        // its recorded arguments after the tool's path marker
        std::string log;                      // expected debug log lines
    };
    const Row rows[] = {
        {"kitty takes the command directly", {"kitty", "xterm"}, std::nullopt, "kitty", {},
         "Relaunching... isatty=false, env=(unset)\nFound terminal: kitty\n"},
        {"table order decides", {"xterm", "konsole"}, std::nullopt, "konsole", {"-e"},
         "Relaunching... isatty=false, env=(unset)\nFound terminal: konsole\n"},
        {"gnome-terminal uses a double dash", {"gnome-terminal"}, "", "gnome-terminal", {"--"},
         "Relaunching... isatty=false, env=\nFound terminal: gnome-terminal\n"},
        {"a failing terminal is logged and the next one tried", {"broken:gnome-terminal", "xterm"}, std::nullopt,
         "xterm", {"-e"},
         "Relaunching... isatty=false, env=(unset)\nFound terminal: gnome-terminal\nFailed to launch "
         "gnome-terminal: No such file or directory\nFound terminal: xterm\n"},
        {"no terminal: go on in the same process", {}, std::nullopt, std::nullopt, {},
         "Relaunching... isatty=false, env=(unset)\n"},
        {"already relaunched", {"xterm"}, "1", std::nullopt, {}, ""},
    };
    testing_support::StandInsThread services;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work, bin;
        // A working configuration, so that a tool carrying on here validates at once.
        work.write("config.yaml", services.config_yaml());
        const std::string record = (work / "record.txt").string();
        for (const auto& t : row.installed) {
            if (t.starts_with("broken:")) {
                broken_terminal(bin, t.substr(7));
            } else {
                fake_terminal(bin, t, record);
            }
        }
        testing_support::EnvChanges env = services.env();
        env.erase("NO_COLOR");
        env["PATH"] = bin.str();
        env["CORVANE_GRAVLIN_RELAUNCHED"] = row.marker;
        auto before = log_size();
        auto result = testing_support::run_with_pipes(testing_support::tool_path(), work.str(), env, "");
        ASSERT_EQ(result.status, 0) << result.output;

        // Another user's file (or a link) at the fixed path is left alone; only compare our own lines.
        if (fs::exists(DEBUG_LOG) && !fs::is_symlink(DEBUG_LOG)) {
            EXPECT_EQ(log_since(before), row.log);
        }

        if (row.launched) {
            // The terminal runs detached; give it a moment to write its record.
            for (int i = 0; i < 100 && read(record).find("marker=") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<std::string> expected = row.args;
            expected.push_back(fs::canonical(testing_support::tool_path()).string());
            expected.push_back("marker=1");
            std::vector<std::string> got;
            std::istringstream lines(read(record));
            for (std::string l; std::getline(lines, l);) got.push_back(l);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(result.output, "");  // nothing else happened in this process
        } else {
            EXPECT_FALSE(fs::exists(record));
            // The tool carried on here: menu, end of input.
            EXPECT_NE(result.output.find("Exiting tool..."), std::string::npos) << result.output;
        }
    }
}

}  // namespace
