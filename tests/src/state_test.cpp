/*
 * Checks how the migration state survives on disk: as state.json plus a journal of changes not yet
 * folded into it. Mapping changes for channels, categories, roles, emojis and stickers go straight
 * to state.json, while message and timestamp changes wait in the journal until a save, a close or
 * the next start folds them in. Two helpers carry most of the checks: from_scratch renders the
 * maps in memory, on_disk renders what a new process would load, and the two texts must agree.
 * Tests work with relative file names, so a ScratchDir has to exist before the first
 * MigrationState is constructed.
 */
#include "src/core/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <type_traits>

#include "src/core/state_json.hpp"
#include "support/scratch_dir.hpp"

namespace {

using gravlin::MigrationState;
using gravlin::SourceId;
using gravlin::TargetId;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// The maps are passed by position, in the order of the file's members, with the unfinished
// messages last. A new member needs its place here and in on_disk, or the comparisons between the
// two lose their meaning.
std::string from_scratch(const MigrationState& s) {
    return gravlin::state_json::render_file({&s.channel_map(), &s.category_map(), &s.role_map(), &s.emoji_map(),
                                             &s.sticker_map(), &s.last_message_timestamps(), &s.message_map(),
                                             &s.unfinished_map()});
}

// What a process started now would load: state.json with the journal's changes applied,
// read without folding anything in.
std::string on_disk() {
    // The parser fills maps through an array of pointers, so targets[i] has to point at the map
    // whose member stands at position i.
    std::array<gravlin::OrderedStringMap, gravlin::state_json::MEMBER_COUNT> maps;
    std::array<gravlin::OrderedStringMap*, gravlin::state_json::MEMBER_COUNT> targets{};
    for (std::size_t i = 0; i < maps.size(); ++i) targets[i] = &maps[i];
    // Message changes alone leave no state.json behind, only a journal, so a missing file is read
    // as an empty object.
    gravlin::state_json::parse_file(fs::exists("state.json") ? read_file("state.json") : "{}", targets);
    for (const auto& change : gravlin::StateJournal::read("state.json.journal")) {
        // The position of the name among the members is also the index of its map. An unknown name
        // gives the end position, which at() answers with an exception when it lies outside the
        // array.
        auto slot = std::find(gravlin::state_json::MEMBER_NAMES.begin(), gravlin::state_json::MEMBER_NAMES.end(),
                              change.member) - gravlin::state_json::MEMBER_NAMES.begin();
        auto& map = maps.at(static_cast<std::size_t>(slot));
        // The unfinished messages' journal says "finished" with an empty text.
        if (gravlin::state_json::optional_member(static_cast<std::size_t>(slot)) && change.value.empty())
            map.erase(change.key);
        else
            map.set(change.key, change.value);
    }
    // Rendering again instead of returning the file's text lets a state that is still partly in
    // the journal compare equal to one that is fully saved.
    return gravlin::state_json::render_file(
        {&maps[0], &maps[1], &maps[2], &maps[3], &maps[4], &maps[5], &maps[6], &maps[7]});
}

// Constructing a state must not create the file. The first role mapping does so without a call to
// save(), and it writes the seven standard members even when empty; the member for unfinished
// messages is left out.
TEST(StateStore, NoFileMeansEmptyMapsUntilTheFirstChange) {
    ScratchDir dir;
    MigrationState state;
    EXPECT_TRUE(state.channel_map().empty());
    EXPECT_FALSE(fs::exists("state.json"));

    state.set_role_mapping(SourceId("5"), TargetId("50"));
    EXPECT_EQ(read_file("state.json"),
              "{\n"
              "    \"channels\": {},\n"
              "    \"categories\": {},\n"
              "    \"roles\": {\n"
              "        \"5\": \"50\"\n"
              "    },\n"
              "    \"emojis\": {},\n"
              "    \"stickers\": {},\n"
              "    \"last_message_timestamps\": {},\n"
              "    \"messages\": {}\n"
              "}");
}

// Ids come in as int, unsigned long long and string, and each form must end up as the same quoted
// decimal text. The setters run in another order than the file's members, which shows that the
// layout does not follow the order of calls.
TEST(StateStore, WritesTheDocumentedLayoutWithTimestampsBeforeMessages) {
    ScratchDir dir;
    MigrationState state;
    state.set_category_mapping(SourceId(110), TargetId(900));
    state.set_channel_mapping(SourceId(111ULL), TargetId(std::string("901")));
    state.set_message_mapping(SourceId("500"), TargetId(950));
    state.update_last_message_timestamp(SourceId(111), "2024-05-01 10:00:00+00:00");
    state.save();  // message changes wait in the journal until the copy ends
    EXPECT_EQ(read_file("state.json"),
              "{\n"
              "    \"channels\": {\n        \"111\": \"901\"\n    },\n"
              "    \"categories\": {\n        \"110\": \"900\"\n    },\n"
              "    \"roles\": {},\n"
              "    \"emojis\": {},\n"
              "    \"stickers\": {},\n"
              "    \"last_message_timestamps\": {\n        \"111\": \"2024-05-01 10:00:00+00:00\"\n    },\n"
              "    \"messages\": {\n        \"500\": \"950\"\n    }\n"
              "}");
    // Source id 111 is known as a channel but not as a role: equal numbers in different maps must
    // not answer for one another.
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(111)), "901");
    EXPECT_EQ(state.get_corvane_message_id(SourceId(500ULL)), "950");
    EXPECT_EQ(state.get_corvane_role_id(SourceId(111)), std::nullopt);

    // The file already holds everything after the save, so a second state built from it must
    // render to exactly the bytes on disk.
    MigrationState reloaded;
    EXPECT_EQ(from_scratch(reloaded), read_file("state.json"));
}

// A message whose copy did not finish is written as an eighth member, and only while there is
// one: a file without such messages reads as it always did.
TEST(StateStore, UnfinishedMessagesLandWithTheirMappingAndLeaveWhenFinished) {
    // The state is declared after the folder, so it is destroyed first and its closing write still
    // finds the folder there.
    ScratchDir dir;
    MigrationState state;
    gravlin::MessageRecords first;
    first.map(SourceId(500), TargetId(950));
    first.map(SourceId(501), TargetId(950));  // a system message sharing the post
    // The fields are the channel, the parts posted, the parts in total and the route. This one
    // reads as channel 7, one of three posted, and is stored as "7/1/3/w".
    first.unfinished(SourceId(500), {7, 1, 3, true});
    first.unfinished(SourceId(600), {8, 0, 0, false});  // a post that failed
    state.record(first);
    // One journal write: a kill leaves all of these or none.
    EXPECT_EQ(gravlin::StateJournal::read("state.json.journal").size(), 4u);
    EXPECT_EQ(on_disk(), from_scratch(state));
    EXPECT_EQ(state.unfinished_message(SourceId(500)), (gravlin::UnfinishedMessage{7, 1, 3, true}));
    // The lookup goes by the channel in the record, not by the message: channel 7 leads to message
    // 500 and channel 8 to message 600, though 600 has no mapping at all. A channel without
    // unfinished messages gives nullopt.
    EXPECT_EQ(state.first_unfinished(7), 500u);
    EXPECT_EQ(state.first_unfinished(8), 600u);
    EXPECT_EQ(state.first_unfinished(9), std::nullopt);

    state.save();
    // The search text runs from the end of one member into the next, so it also proves that the
    // unfinished messages directly follow the messages. The comma after the first entry is there
    // because 600 comes after it.
    EXPECT_NE(read_file("state.json").find("    \"messages\": {\n        \"500\": \"950\",\n        \"501\": \"950\"\n    },\n"
                                           "    \"unfinished_messages\": {\n        \"500\": \"7/1/3/w\",\n"),
              std::string::npos)
        << read_file("state.json");

    gravlin::MessageRecords done;
    done.finished(SourceId(500));
    done.finished(SourceId(600));
    done.finished(SourceId(700));  // never unfinished: nothing to write
    state.record(done);
    // The save above emptied the journal, so the two entries are the ones for 500 and 600.
    // Finishing 700 changed nothing and adds no line.
    EXPECT_EQ(gravlin::StateJournal::read("state.json.journal").size(), 2u);
    EXPECT_EQ(on_disk(), from_scratch(state));
    // Loading folds the two finished entries in, which empties the map, and the member then
    // disappears from the file. The message mappings stay, since finishing a message removes only
    // its unfinished record.
    MigrationState reloaded;
    EXPECT_TRUE(reloaded.unfinished_map().empty());
    EXPECT_EQ(read_file("state.json").find("unfinished"), std::string::npos);
    EXPECT_EQ(reloaded.get_corvane_message_id(SourceId(501)), "950");
}

// The timestamp serves as a carrier for arbitrary text. It is checked on both ways to the disk:
// first through the journal, then through the saved file.
TEST(StateStore, NonAsciiIsEscapedAndReadBackUnchanged) {
    ScratchDir dir;
    MigrationState state;
    state.update_last_message_timestamp(SourceId("1"), "é 😀 \"q\" back\\slash\ttab\x7f");
    EXPECT_EQ(on_disk(), from_scratch(state));
    state.save();
    std::string text = read_file("state.json");
    // Characters beyond U+FFFF need two escapes: U+1F600 becomes the surrogate pair d83d de00. The
    // DEL character 0x7f is escaped as well, although it is ASCII.
    EXPECT_NE(text.find(R"("1": "\u00e9 \ud83d\ude00 \"q\" back\\slash\ttab\u007f")"), std::string::npos) << text;
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    MigrationState reloaded;
    // The fallback to an empty string makes a missing entry fail the comparison instead of
    // dereferencing a null pointer.
    EXPECT_EQ(reloaded.last_message_timestamps().find("1") ? *reloaded.last_message_timestamps().find("1") : "",
              "é 😀 \"q\" back\\slash\ttab\x7f");
}

// Old files kept roles, emojis and stickers among the channels, marked by a prefix. Here role_5
// moves to role 5 and replaces "old" but keeps its place before 4, and only the unprefixed 8 stays
// a channel. The rewrite happens while loading, without any further change.
TEST(StateStore, LegacyPrefixedKeysMoveToTheirOwnMapsAndTheFileIsRewritten) {
    ScratchDir dir;
    write_file("state.json",
               R"({"channels": {"role_5": "r", "emoji_6": "e", "sticker_7": "s", "8": "c"}, "roles": {"5": "old", "4": "x"}})");
    MigrationState state;
    EXPECT_EQ(state.channel_map().items(), (std::vector<gravlin::OrderedStringMap::Entry>{{"8", "c"}}));
    EXPECT_EQ(state.role_map().items(), (std::vector<gravlin::OrderedStringMap::Entry>{{"5", "r"}, {"4", "x"}}));
    EXPECT_EQ(state.get_corvane_emoji_id(SourceId(6)), "e");
    EXPECT_EQ(state.get_corvane_sticker_id(SourceId(7)), "s");
    EXPECT_EQ(read_file("state.json"), from_scratch(state));
}

// A legacy key may come from the file or from the journal; either way the first load already
// gives the maps every later load gives, and the later of two changes to one entry wins.
TEST(StateStore, TheSameFilesLoadTheSameMapsEveryTime) {
    struct Row {
        const char* name;
        const char* file;
        const char* journal;
        const char* role_1;
    };
    // The second row is the delicate one: the file's legacy key has to be moved before the journal
    // is applied, or "old" would overwrite the newer "new".
    const Row rows[] = {
        {"a legacy key in the journal", "{}", "[\"channels\",\"role_1\",\"5\"]\n", "5"},
        {"a legacy key in the file, a newer change in the journal", R"({"channels": {"role_1": "old"}})",
         "[\"roles\",\"1\",\"new\"]\n", "new"},
        {"the journal's legacy key after its current one", "{}",
         "[\"roles\",\"1\",\"a\"]\n[\"channels\",\"role_1\",\"b\"]\n", "b"},
        {"the journal's current key after its legacy one", "{}",
         "[\"channels\",\"role_1\",\"b\"]\n[\"roles\",\"1\",\"a\"]\n", "a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        write_file("state.json", row.file);
        write_file("state.json.journal", row.journal);
        std::string first;
        {
            // The inner scope closes the first state before the second one loads, so the second
            // load sees the files as the first owner left them.
            MigrationState state;
            first = from_scratch(state);
            EXPECT_EQ(state.get_corvane_role_id(SourceId(1)), row.role_1);
            EXPECT_TRUE(state.channel_map().empty());
        }
        // By now the journal has been folded in and the legacy key is gone, so this load takes
        // another path than the first and must still give the same text, order included.
        EXPECT_EQ(from_scratch(MigrationState()), first);
    }
}

// Text that is not UTF-8 is stored as U+FFFD: a lone surrogate written as "\ud800" would be
// JSON no reader takes, and the next start would refuse the whole state.
TEST(StateStore, IllFormedTextIsStoredAsReplacementCharacters) {
    struct Row {
        const char* name;
        std::string text;
        std::string read_back;
    };
    const std::string fffd = "\ufffd";
    // The number of replacements follows the bytes. Each of the three surrogate bytes and both
    // bytes of the overlong slash are invalid alone and get one each, while e2 82 is a valid
    // beginning cut short and gets a single one. The literal before "b" is split because b would
    // otherwise be read as part of the hex escape.
    const Row rows[] = {
        {"a lone surrogate", "a\xed\xa0\x80" "b", "a" + fffd + fffd + fffd + "b"},
        {"an overlong slash", "\xc0\xaf", fffd + fffd},
        {"a sequence cut short", "\xe2\x82x", fffd + "x"},
        {"a lead byte at the end", "ok\xf0", "ok" + fffd},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        {
            MigrationState state;
            state.update_last_message_timestamp(SourceId("1"), row.text);
            // At this point the text is only in the journal, so this checks that the journal line
            // is valid JSON. The reload below then checks the text after folding.
            EXPECT_NO_THROW((void)on_disk());
        }
        MigrationState reloaded;
        EXPECT_EQ(reloaded.last_message_timestamps().find("1") ? *reloaded.last_message_timestamps().find("1") : "",
                  row.read_back);
    }
}

// The unknown member would be lost in a rewrite, as the rendered file has no place for it. It
// survives loading only because a file without legacy keys and without a journal is not written
// back.
TEST(StateStore, ACurrentFileIsNotTouchedByLoading) {
    ScratchDir dir;
    const std::string original = R"({"channels": {"1": "2"}, "unknown": [1, {"a": 2}], "messages": {"3": 4}})";
    write_file("state.json", original);
    MigrationState state;
    EXPECT_EQ(read_file("state.json"), original);
    // Non-text values are kept as their JSON text.
    EXPECT_EQ(state.get_corvane_message_id(SourceId(3)), "4");
}

TEST(StateStore, UnreadableFilesFailConstructionNamingTheFileAndStayUntouched) {
    ScratchDir dir;
    struct Row {
        const char* name;
        const char* text;
    };
    // An existing but empty file is refused, unlike a missing one, which means a fresh start. The
    // list and the nested object show that the shape of the members is checked too, not only the
    // JSON syntax.
    for (auto [name, text] : {Row{"not json", "{\"channels\": "}, Row{"array", "[1, 2]"}, Row{"string", "\"x\""},
                              Row{"empty", ""}, Row{"map is a list", R"({"roles": [1]})"},
                              Row{"nested value", R"({"roles": {"1": {"a": 1}}})"}, Row{"trailing", "{} x"}}) {
        SCOPED_TRACE(name);
        write_file("state.json", text);
        try {
            MigrationState state;
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("state.json"), std::string::npos) << e.what();
        }
        // If a failed start wrote anything, it would replace a file that the operator may still be
        // able to repair by hand.
        EXPECT_EQ(read_file("state.json"), text);
    }
}

// Removing an unknown id still writes the file. The file is deleted in between so that its return
// can only come from the second removal.
TEST(StateStore, RemovingAndClearingSaveEvenWhenNothingChanged) {
    ScratchDir dir;
    MigrationState state;
    state.remove_channel_mapping(SourceId(42));
    EXPECT_TRUE(fs::exists("state.json"));

    fs::remove("state.json");
    state.remove_emoji_mapping(SourceId("missing"));
    EXPECT_EQ(read_file("state.json"), from_scratch(state));
}

TEST(StateStore, ClearOperationsEmptyOnlyTheirMaps) {
    struct Row {
        const char* name;
        // The operations are held as member function pointers, so one loop can run them against
        // identically filled states.
        void (MigrationState::*clear)();
        std::vector<bool> emptied;  // channels, categories, roles, emojis, stickers, timestamps, messages
    };
    // Two operations reach further than one map: clearing the channels also empties the
    // categories, and clearing the message history also drops the timestamps.
    const Row rows[] = {
        {"channels", &MigrationState::clear_channel_mappings, {true, true, false, false, false, false, false}},
        {"roles", &MigrationState::clear_role_mappings, {false, false, true, false, false, false, false}},
        {"assets", &MigrationState::clear_asset_mappings, {false, false, false, true, true, false, false}},
        {"messages", &MigrationState::clear_message_history, {false, false, false, false, false, true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        MigrationState state;
        state.set_channel_mapping(SourceId(1), TargetId(2));
        state.set_category_mapping(SourceId(1), TargetId(2));
        state.set_role_mapping(SourceId(1), TargetId(2));
        state.set_emoji_mapping(SourceId(1), TargetId(2));
        state.set_sticker_mapping(SourceId(1), TargetId(2));
        // The timestamp and the message are set last and so wait in the journal when the clear
        // runs.
        state.update_last_message_timestamp(SourceId(1), "t");
        state.set_message_mapping(SourceId(1), TargetId(2));
        (state.*row.clear)();
        // The order must match the flags in Row::emptied, because the loop pairs them by index
        // alone.
        const gravlin::OrderedStringMap* maps[] = {&state.channel_map(), &state.category_map(), &state.role_map(),
                                                   &state.emoji_map(), &state.sticker_map(),
                                                   &state.last_message_timestamps(), &state.message_map()};
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(maps[i]->empty(), row.emptied[i]) << i;
        // Equality with the file itself, not with on_disk, shows that a clear saves everything,
        // including the changes that were still in the journal.
        EXPECT_EQ(read_file("state.json"), from_scratch(state));
    }
}

// Setting 1 again changes its value in place, but 2 was removed in between and so is appended when
// it returns: 1, 2, 3 becomes 1, 3, 2.
TEST(StateStore, OverwriteKeepsThePlaceAndAReturningKeyGoesLast) {
    ScratchDir dir;
    MigrationState state;
    state.set_channel_mapping(SourceId(1), TargetId(10));
    state.set_channel_mapping(SourceId(2), TargetId(20));
    state.set_channel_mapping(SourceId(3), TargetId(30));
    state.set_channel_mapping(SourceId(1), TargetId(11));
    state.remove_channel_mapping(SourceId(2));
    state.set_channel_mapping(SourceId(2), TargetId(21));
    EXPECT_EQ(state.channel_map().keys(), (std::vector<std::string>{"1", "3", "2"}));
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(1)), "11");
    EXPECT_EQ(read_file("state.json"), from_scratch(state));
}

// The saved file reuses each map's cached text; after any sequence of changes it must equal
// the file built from scratch, and reload to the same maps.
TEST(StateStore, CachedSavesMatchAFullRebuildAfterRandomChanges) {
    ScratchDir dir;
    MigrationState state;
    // The fixed seed repeats the same sequence on every run, so the step number in a failure
    // message is enough to find the change that caused it.
    std::mt19937 rng(7);
    for (int step = 0; step < 600; ++step) {
        // Only 40 keys for 600 steps make overwrites, removals of existing entries and returning
        // keys frequent, and those are the cases where cached text can go stale.
        int key = static_cast<int>(rng() % 40);
        switch (rng() % 8) {
            case 0: case 1: case 2: state.set_message_mapping(SourceId(key), TargetId(step)); break;
            case 3: state.set_channel_mapping(SourceId(key), TargetId(step)); break;
            case 4: state.remove_channel_mapping(SourceId(key)); break;
            case 5: state.update_last_message_timestamp(SourceId(key), std::string("t").append(std::to_string(step))); break;
            case 6: if (rng() % 10 == 0) state.clear_message_history(); else state.set_role_mapping(SourceId(key), TargetId(key)); break;
            // Occasional explicit saves make the steps cover both situations, a journal with
            // pending changes and one that has just been folded in.
            default: if (rng() % 3 == 0) state.save(); else state.remove_role_mapping(SourceId(key)); break;
        }
        // The comparison is on rendered text, so it catches a wrong order of entries as well as a
        // wrong value. Checking after every step points to the first change that goes wrong.
        ASSERT_EQ(on_disk(), from_scratch(state)) << "step " << step;
    }
    // The first state is still open here and the journal may hold changes, so the reload has to
    // combine both files.
    MigrationState reloaded;
    EXPECT_EQ(reloaded.message_map(), state.message_map());
    EXPECT_EQ(reloaded.channel_map(), state.channel_map());
    EXPECT_EQ(reloaded.last_message_timestamps(), state.last_message_timestamps());
}

// The map is changed before the write is tried. After the exception the memory therefore holds the
// new value while the disk does not, and a caller that goes on still sees the mapping.
TEST(StateStore, AFailedSaveRaisesAfterTheMapChangedAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    fs::create_directory("sub");
    MigrationState state("sub/state.json");
    state.set_channel_mapping(SourceId(1), TargetId(2));
    // Without the folder neither file can be created, which lets the test reach both kinds of
    // failure: the channel change on writing state.json, the message change on writing the
    // journal.
    fs::remove_all("sub");
    EXPECT_THROW(state.set_channel_mapping(SourceId(3), TargetId(4)), std::runtime_error);
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(3)), "4");

    EXPECT_THROW(state.set_message_mapping(SourceId(5), TargetId(6)), std::runtime_error);
    EXPECT_EQ(state.get_corvane_message_id(SourceId(5)), "6");

    {
        MigrationState here;
        here.set_channel_mapping(SourceId(1), TargetId(1));
        for (int i = 0; i < 5; ++i) here.set_message_mapping(SourceId(i), TargetId(i));
        // While the owner is open, only the state and its journal may lie in the folder. A
        // leftover temporary file from a save would show up here.
        for (const auto& entry : fs::directory_iterator("."))
            EXPECT_TRUE(entry.path().filename() == "state.json" || entry.path().filename() == "state.json.journal")
                << entry.path();
    }
    // After the owner has closed, the journal must be gone too, folded into state.json.
    for (const auto& entry : fs::directory_iterator(".")) EXPECT_EQ(entry.path().filename(), "state.json");
}

// A history copy journals its two changes per message; whatever instant the process dies at,
// the next start finds them, folds them into state.json and removes the journal.
TEST(StateJournal, TheNextStartFoldsInEveryCompleteChangeAndDropsATornLastLine) {
    ScratchDir dir;
    write_file("state.json", R"({"channels": {"1": "10"}, "messages": {"5": "50"}})");
    write_file("state.json.journal",
               "[\"messages\",\"6\",\"60\"]\n"
               "[\"last_message_timestamps\",\"1\",\"2024-05-01 10:00:00+00:00\"]\n"
               "[\"messages\",\"5\",\"51\"]\n"
               "[\"messages\",\"7\",\"7");  // the write a kill cut short
    MigrationState state;
    // Message 5 takes its new value but keeps its place, 6 is appended, and 7 is dropped because
    // its line has no end.
    EXPECT_EQ(state.message_map().items(), (std::vector<gravlin::OrderedStringMap::Entry>{{"5", "51"}, {"6", "60"}}));
    EXPECT_EQ(state.get_corvane_channel_id(SourceId(1)), "10");
    EXPECT_EQ(state.last_message_timestamps().items(),
              (std::vector<gravlin::OrderedStringMap::Entry>{{"1", "2024-05-01 10:00:00+00:00"}}));
    EXPECT_EQ(read_file("state.json"), from_scratch(state));
    EXPECT_FALSE(fs::exists("state.json.journal"));

    // Appending after the fold starts from a clean line, and the next owner finds it too.
    state.set_message_mapping(SourceId(8), TargetId(80));
    // If the torn line had stayed in the journal, this new change would have been appended to it
    // and both would be unreadable.
    EXPECT_EQ(on_disk(), from_scratch(state));
    MigrationState next;
    EXPECT_EQ(next.get_corvane_message_id(SourceId(8)), "80");
}

// The destructor is what folds the journal here, as save() is not called. The inner scope ends the
// owner's life so that its effect can be checked.
TEST(StateJournal, AJournalWithoutStateFileIsEnoughAndTheOwnerFoldsItOnClosing) {
    ScratchDir dir;
    {
        MigrationState state;
        state.set_message_mapping(SourceId(1), TargetId(2));
        EXPECT_FALSE(fs::exists("state.json"));
        EXPECT_EQ(on_disk(), from_scratch(state));  // what a kill now would leave
    }
    EXPECT_FALSE(fs::exists("state.json.journal"));
    EXPECT_EQ(MigrationState().get_corvane_message_id(SourceId(1)), "2");
}

TEST(StateJournal, ABadJournalFailsTheStartNamingItAndBothFilesStayUntouched) {
    struct Row {
        const char* name;
        const char* journal;
    };
    // Every bad line here ends in a newline, so none can pass for a write cut short by a kill,
    // which is forgiven only at the end. In the first row the good lines around the bad one must
    // not be applied either.
    const Row rows[] = {
        {"not json", "[\"messages\",\"1\",\"2\"]\nxx\n[\"messages\",\"3\",\"4\"]\n"},
        {"two fields", "[\"messages\",\"1\"]\n"},
        {"a number", "[\"messages\",\"1\",2]\n"},
        {"unknown map", "[\"webhooks\",\"1\",\"2\"]\n"},
        {"an empty line", "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        const std::string state_text = R"({"messages": {"5": "50"}})";
        write_file("state.json", state_text);
        write_file("state.json.journal", row.journal);
        try {
            MigrationState state;
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            // The search is for the full journal name, because a message naming only state.json
            // would send the operator to the wrong file.
            EXPECT_NE(std::string(e.what()).find("state.json.journal"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file("state.json"), state_text);
        EXPECT_EQ(read_file("state.json.journal"), row.journal);
    }
}

}  // namespace

namespace {

// A swapped or untyped pair of ids must not compile: it would silently write wrong mappings.
using SetMapping = void (gravlin::MigrationState::*)(gravlin::SourceId, gravlin::TargetId);
// This positive check gives the refusals below their meaning: without it they would also pass if
// the signature could not be called at all.
static_assert(std::is_invocable_v<SetMapping, gravlin::MigrationState&, gravlin::SourceId, gravlin::TargetId>);
static_assert(!std::is_invocable_v<SetMapping, gravlin::MigrationState&, gravlin::TargetId, gravlin::SourceId>);
// Plain strings and ints are refused because the id types do not convert implicitly. A caller has
// to name SourceId or TargetId at the call, which makes a swap visible.
static_assert(!std::is_invocable_v<SetMapping, gravlin::MigrationState&, std::string, std::string>);
static_assert(!std::is_invocable_v<SetMapping, gravlin::MigrationState&, int, int>);
// Constructibility also covers explicit conversion, so a target id cannot be turned into a source
// id even on purpose.
static_assert(!std::is_constructible_v<gravlin::SourceId, gravlin::TargetId>);

}  // namespace

namespace {

TEST(UnfinishedMessageText, ReadsWhatItWritesAndRefusesWhatDoesNotRead) {
    // The id is larger than 2 to the power of 53, so a detour through a double would change its
    // last digits.
    const gravlin::UnfinishedMessage parts{816899315204227079ULL, 2, 3, true};
    EXPECT_EQ(gravlin::unfinished_text(parts), "816899315204227079/2/3/w");
    EXPECT_EQ(gravlin::parse_unfinished(gravlin::unfinished_text(parts)), parts);
    // Zero of zero parts is valid, as for a post that failed before anything was known. The letter
    // b stands for false in the last field, w for true.
    EXPECT_EQ(gravlin::parse_unfinished("5/0/0/b"), (gravlin::UnfinishedMessage{5, 0, 0, false}));
    struct Row {
        const char* name;
        const char* text;
    };
    // The numbers are checked as well as the format: 4 posted of 3 is refused, and so is channel
    // 0. In "1x" the number must use up its whole field, or the tail would be dropped without
    // notice.
    for (const Row& row : {Row{"empty", ""}, Row{"a field short", "5/1/3"}, Row{"an unknown route", "5/1/3/x"},
                           Row{"more posted than there are", "5/4/3/w"}, Row{"a negative count", "5/-1/3/w"},
                           Row{"no channel", "0/1/3/w"}, Row{"a number with a tail", "5/1x/3/w"},
                           Row{"an empty field", "5//3/w"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::parse_unfinished(row.text), std::nullopt);
    }
}

}  // namespace
