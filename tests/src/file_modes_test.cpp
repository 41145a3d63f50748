// Every file the tool writes holds names, file names, at times tokens: made readable by its
// owner only, and never written through a link someone left in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/log.hpp"
#include "src/atomic_file.hpp"
#include "src/config.hpp"
#include "src/core/state.hpp"
#include "support/scratch_dir.hpp"

namespace {

// Keeps only the nine permission bits, so file type and set-id bits never reach a comparison. A
// path that cannot be read gives 0, which matches neither 0600 nor 0644, so a file that was never
// made fails its check.
unsigned mode_of(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) return 0;
    return info.st_mode & 0777;
}

std::string read(const char* path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FileModes, WhatTheToolCreatesOnlyItsOwnerReads) {
    testing_support::ScratchDir dir;
    {
        gravlin::MigrationState state("state.json");
        state.set_message_mapping(gravlin::SourceId(1), gravlin::TargetId("2"));
        state.save();
        // This mapping comes after the save, and the journal's mode is read while the state object
        // still lives; state.json is looked at only once the inner scope has destroyed it.
        state.set_message_mapping(gravlin::SourceId(3), gravlin::TargetId("4"));
        EXPECT_EQ(mode_of("state.json.journal"), 0600u);
    }
    EXPECT_EQ(mode_of("state.json"), 0600u);
    (void)net::log::file_sink("migration.log");
    EXPECT_EQ(mode_of("migration.log"), 0600u);
    const std::string_view report[] = {"# report\n"};
    gravlin::write_file_atomically("migration-report.md", report);
    EXPECT_EQ(mode_of("migration-report.md"), 0600u);
}

TEST(FileModes, AnExistingFileKeepsItsModeButTheConfigurationIsAlwaysOwnersOnly) {
    testing_support::ScratchDir dir;
    // The unnamed stream closes at the end of this statement, so "old" is on disk before anything
    // else runs. The mode is then set by hand because the one a new file gets depends on the
    // umask.
    std::ofstream("notes.md") << "old";
    ::chmod("notes.md", 0644);
    const std::string_view text[] = {"new"};
    gravlin::write_file_atomically("notes.md", text);
    EXPECT_EQ(mode_of("notes.md"), 0644u);
    EXPECT_EQ(read("notes.md"), "new");

    std::ofstream("config.yaml") << "old";
    ::chmod("config.yaml", 0644);
    // Starts from the same 0644 as notes.md, but here the mode must narrow to 0600 instead of
    // being kept.
    gravlin::save_config(gravlin::AppConfig{}, "config.yaml");
    EXPECT_EQ(mode_of("config.yaml"), 0600u);
    EXPECT_NE(read("config.yaml").find("discord_bot_token"), std::string::npos);
}

TEST(FileModes, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    testing_support::ScratchDir dir;
    std::ofstream("victim") << "untouched";
    // Has to be the very name the writer picks for this process, process id included; under
    // another name the link would lie unused and the test would prove nothing.
    const std::string tmp = ".state.json.tmp-" + std::to_string(::getpid());
    std::filesystem::create_symlink("victim", tmp);
    const std::string_view text[] = {"{}"};
    gravlin::write_file_atomically("state.json", text);
    EXPECT_EQ(read("victim"), "untouched");
    EXPECT_EQ(read("state.json"), "{}");
}

}  // namespace
