/*
 * Checks loading and saving of the YAML configuration by running the real functions on files and
 * comparing exact bytes, permission bits, parsed values or error text. Calls made without a path
 * work on the relative name config.yaml, so the tests that read or write that file declare a
 * ScratchDir before anything else. Load tests write a document, call load_config and expect either
 * an AppConfig or an exception. Save tests go the other way, and the round-trip test joins both by
 * comparing the loaded AppConfig with the saved one. DEFAULT_FILE ties creation on first load and
 * an explicit save of the defaults to the same text.
 */
#include "src/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "src/ui/console.hpp"
#include "support/scratch_dir.hpp"

namespace {

using gravlin::AppConfig;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Through the process console, as the tool reads it: what it prints reaches standard output.
AppConfig load_config() { return gravlin::load_config(gravlin::ui::Console::standard()); }

// Compared as whole text, so key order, indentation and the final line feed all count. The ids
// carry quotes because bare digits would read back as a number.
constexpr const char* DEFAULT_FILE =
    "discord_bot_token: YOUR_DISCORD_TOKEN\n"
    "corvane_bot_token: YOUR_CORVANE_TOKEN\n"
    "discord_server_id: '000000000000000000'\n"
    "corvane_community_id: '000000000000000000'\n"
    "migration:\n"
    "  batch_size: 50\n"
    "  rate_limit_delay_seconds: 2\n"
    "  log_level: INFO\n";

// Has no migration section, so a test can append its own and vary nothing else. The final line
// feed is needed for that appended block to start on a new line.
constexpr const char* VALID_KEYS =
    "discord_bot_token: tok1\n"
    "corvane_bot_token: tok2\n"
    "discord_server_id: '111'\n"
    "corvane_community_id: '222'\n";

// The mask drops the file type bits, so a regular file with st_mode 0100600 compares equal to
// 0600.
unsigned mode_of(const char* path) {
    // Zeroed so that a failing stat yields mode 0, which cannot match the expected 0600.
    struct stat st {};
    ::stat(path, &st);
    return st.st_mode & 0777;
}

// Captures what load_config prints on standard output.
struct CoutCapture {
    std::ostringstream text;
    // Must stay declared after text, whose buffer it installs during member initialisation. The
    // destructor body puts the old buffer back before text is destroyed, so std::cout is not left
    // pointing at a dead buffer.
    std::streambuf* old = std::cout.rdbuf(text.rdbuf());
    ~CoutCapture() { std::cout.rdbuf(old); }
};

TEST(ConfigLoad, MissingFileCreatesThePrivateDefaultFileAndReadsBackIdsAsText) {
    ScratchDir dir;
    // Declared outside the capture block because the second load is compared with it further down.
    // Closing the block lets that load start with an empty capture of its own.
    AppConfig first;
    {
        CoutCapture out;
        first = load_config();
        EXPECT_EQ(out.text.str(), "Created default configuration: config.yaml\n");
    }
    EXPECT_EQ(first, gravlin::default_config());
    EXPECT_EQ(read_file("config.yaml"), DEFAULT_FILE);
    EXPECT_EQ(mode_of("config.yaml"), 0600u);

    CoutCapture out;
    auto again = load_config();
    EXPECT_EQ(out.text.str(), "");
    // Eighteen zeros show that the id stays text: read as a number, it would shrink to a single 0.
    EXPECT_EQ(again.discord_server_id, "000000000000000000");
    EXPECT_EQ(again, first);
}

// These documents hold nothing, or a null, zero, false, empty text or empty collection. They must
// all end in the same message, not in a complaint about a missing key.
TEST(ConfigLoad, EmptyOrFalseLikeDocumentsAreRejected) {
    ScratchDir dir;
    for (const char* doc : {"", "# only a comment\n", "null\n", "~\n", "{}\n", "[]\n", "0\n", "false\n", "no\n",
                            "''\n", "0.0\n", "---\n"}) {
        SCOPED_TRACE(doc);
        write_file("config.yaml", doc);
        try {
            load_config();
            // Reached only when load_config returned normally. It records the failure and lets the
            // loop go on to the next document.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Configuration file is empty or invalid YAML.");
        }
    }
}

TEST(ConfigLoad, WrongTypesAndShapesNameTheOffendingFieldOrLine) {
    ScratchDir dir;
    struct Row {
        const char* name;
        // Owns its text because most rows are built by concatenation; a pointer into such a
        // temporary would dangle.
        std::string doc;
        const char* expect;
    };
    // Gives the id rows two good tokens, so that the id is the one thing left to complain about.
    const std::string tokens = "discord_bot_token: a\ncorvane_bot_token: b\n";
    const Row rows[] = {
        {"bare number id", tokens + "discord_server_id: 123456789012345678\ncorvane_community_id: '1'\n",
         "discord_server_id"},
        {"bool token", "discord_bot_token: yes\ncorvane_bot_token: b\ndiscord_server_id: '1'\ncorvane_community_id: '2'\n",
         "discord_bot_token"},
        {"null id", tokens + "discord_server_id:\ncorvane_community_id: '2'\n", "discord_server_id"},
        {"list id", tokens + "discord_server_id: '1'\ncorvane_community_id: [1, 2]\n", "corvane_community_id"},
        {"float id", tokens + "discord_server_id: 1.5\ncorvane_community_id: '2'\n", "discord_server_id"},
        {"date id", tokens + "discord_server_id: 2024-01-02\ncorvane_community_id: '2'\n", "discord_server_id"},
        {"missing key", tokens + "discord_server_id: '1'\n", "corvane_community_id"},
        {"fractional batch", std::string(VALID_KEYS) + "migration:\n  batch_size: 1.5\n", "batch_size"},
        {"text delay", std::string(VALID_KEYS) + "migration:\n  rate_limit_delay_seconds: soon\n",
         "rate_limit_delay_seconds"},
        {"bool delay", std::string(VALID_KEYS) + "migration:\n  rate_limit_delay_seconds: true\n",
         "rate_limit_delay_seconds"},
        {"number level", std::string(VALID_KEYS) + "migration:\n  log_level: 10\n", "log_level"},
        {"scalar migration", std::string(VALID_KEYS) + "migration: 5\n", "migration"},
        {"top-level list", "- a\n- b\n", "mapping"},
        {"syntax error", "discord_bot_token: [a, b\ncorvane_bot_token: c\n", "line"},
        {"two documents", std::string(VALID_KEYS) + "---\n" + VALID_KEYS, "single"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_file("config.yaml", row.doc);
        try {
            load_config();
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            // Looks for a fragment, so the wording around the field name may change, but the name
            // itself, or the word "line", "mapping" or "single", must remain.
            EXPECT_NE(std::string(e.what()).find(row.expect), std::string::npos) << e.what();
        }
    }
}

TEST(ConfigLoad, DefaultsFillGapsAndUndeclaredKeysAreDroppedOnSave) {
    ScratchDir dir;
    // The comment and the unknown key must not stop the load, and the absent migration section
    // must give default settings.
    write_file("config.yaml", std::string("# my settings\nextra_key: 1\n") + VALID_KEYS);
    auto c = load_config();
    EXPECT_EQ(c.discord_server_id, "111");
    EXPECT_EQ(c.migration, gravlin::MigrationSettings{});

    // Other spellings of whole numbers are accepted: 0x10 loads as 16 and 3.0 as three seconds,
    // whereas the table above refuses 1.5 as a batch size.
    write_file("config.yaml", std::string(VALID_KEYS) +
                                  "migration:\n  batch_size: 0x10\n  rate_limit_delay_seconds: 3.0\n"
                                  "  log_level: debug\n  other: x\n");
    c = load_config();
    EXPECT_EQ(c.migration.batch_size, 16);
    EXPECT_EQ(c.migration.rate_limit_delay, std::chrono::seconds(3));
    EXPECT_EQ(c.migration.log_level, "debug");

    // Saving writes values in normal form, 16 and 3, and leaves out the key "other", which
    // AppConfig has no place for.
    gravlin::save_config(c);
    EXPECT_EQ(read_file("config.yaml"),
              "discord_bot_token: tok1\ncorvane_bot_token: tok2\ndiscord_server_id: '111'\n"
              "corvane_community_id: '222'\nmigration:\n  batch_size: 16\n  rate_limit_delay_seconds: 3\n"
              "  log_level: debug\n");
}

TEST(ConfigSave, RewritingAnExistingFileMakesItPrivate) {
    ScratchDir dir;
    // The mode is then set explicitly, so the starting point does not depend on the umask.
    write_file("config.yaml", "old");
    ::chmod("config.yaml", 0644);
    gravlin::save_config(gravlin::default_config());
    EXPECT_EQ(mode_of("config.yaml"), 0600u);
    EXPECT_EQ(read_file("config.yaml"), DEFAULT_FILE);
}

TEST(ConfigSave, FailureToWriteReachesTheCaller) {
    // The parent directory does not exist, so the file cannot be opened, and that must surface as
    // an exception.
    EXPECT_THROW(gravlin::save_config(gravlin::default_config(), "/nonexistent-dir/config.yaml"), std::runtime_error);
}

TEST(ConfigSave, AwkwardTextValuesRoundTrip) {
    ScratchDir dir;
    const std::string long_text(10000, 'x');
    // Repeats a unit with both quote kinds, a colon, a hash, non-ASCII text and CR LF until it
    // reaches at least 10000 bytes, so that length and escaping are tested together.
    const std::string long_mixed = [] {
        std::string t;
        while (t.size() < 10000) t += "a: \"b\" 'c' #d ünï 日本 😀\r\n";
        return t;
    }();
    // Plain text that YAML could take for something else: numbers, booleans, nulls, dates, the
    // merge key, indicator characters, outer blanks and control characters. For instance, 1:30 is
    // the base-60 integer 90 in YAML 1.1.
    const std::string values[] = {
        long_text, long_mixed, "", "123", "000000000000000000", "0x1F", "0o17", "0b101", "1_000", "1:30", "1.5", "-.5", "1e3", ".inf",
        ".NaN", "true", "True", "yes", "No", "off", "y", "N", "null", "~", "2001-12-14", "2001-12-14 21:59:43.10 -5",
        "=", "<<", " lead", "trail ", "a: b", "key:", "a #b", "#x", "a#b", "@at", "*star", "&amp", "!bang",
        "%pct", "`tick", "|pipe", ">gt", "- dash", "-", "? q", "it's", "'single'", "\"double\"", "back\\slash",
        "[x]", "{y}", "a,b", "---", "...", "ünïcödé ✓ 日本", "😀 emoji", "multi\nline", "tab\there", "cr\r",
        "bell\a", "nbsp\u00a0end", "line\u2028sep", "MTIz.abc-_DEF.xyz",
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.substr(0, 60));
        AppConfig c = gravlin::default_config();
        // The same text goes into two top-level fields and a nested one, so quoting is checked at
        // both indentation levels.
        c.discord_bot_token = v;
        c.corvane_community_id = v;
        c.migration.log_level = v;
        gravlin::save_config(c);
        AppConfig back;
        // Stops the test on a failed load, since back would then hold no loaded value worth
        // comparing.
        ASSERT_NO_THROW(back = load_config()) << read_file("config.yaml");
        EXPECT_EQ(back, c) << read_file("config.yaml");
    }
}

TEST(ConfigSave, QuotesOnlyWhatWouldReadBackAsSomethingElse) {
    struct Row {
        const char* text;
        const char* written;
    };
    // An apostrophe inside a word needs no quoting, while a line feed needs double quotes because
    // single-quoted YAML has no \n escape.
    for (auto [text, written] : {Row{"YOUR_DISCORD_TOKEN", "YOUR_DISCORD_TOKEN"}, Row{"INFO", "INFO"},
                                 Row{"123", "'123'"}, Row{"true", "'true'"}, Row{"null", "'null'"},
                                 Row{"1.5", "'1.5'"}, Row{"it's", "it's"}, Row{"@x", "'@x'"}, Row{"", "''"},
                                 Row{"a\nb", "\"a\\nb\""}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(gravlin::yaml_text_scalar(text), written);
    }
}

}  // namespace
