// Menu entry 5, driven through the whole shell on scripted input against both stand-ins.
#include <gtest/gtest.h>

#include "discord/models/snowflake.hpp"
#include "support/shell.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace testing_support;

// The text is derived from the id, so 400 reads "m400" and a copy can be traced to its source.
// Keys in extra are merged last and replace the defaults. A Discord id holds its creation time in
// the bits above the lowest 22, so ids as small as these all fall on the first millisecond of
// 2015-01-01 UTC.
Json stamped_message(std::uint64_t id, Json extra = Json::object()) {
    Json m{{"id", std::to_string(id)}, {"author", "801"}, {"content", std::string("m").append(std::to_string(id))}};
    m.update(extra);
    return m;
}

// "general" (id 950) holds messages 400, 500 and 600; "fresh" (951) sits empty in a category
// that was never copied.
Json screen_source() {
    // The menu numbers only the text channels, so the category takes no position: general is
    // answer 1 and fresh is answer 2 in the scripted inputs.
    Json source = source_with(Json::array({
        Json{{"id", "940"}, {"type", 4}, {"name", "Old"}},
        Json{{"id", "950"}, {"type", 0}, {"name", "general"},
             {"messages", Json::array({stamped_message(400), stamped_message(500), stamped_message(600)})}},
        Json{{"id", "951"}, {"type", 0}, {"name", "fresh"}, {"parent_id", "940"}},
    }));
    // The user name and the global name differ in case, so output that says "Alice" shows that the
    // global name was used.
    source["users"] = Json::array({Json{{"id", "801"}, {"username", "alice"}, {"global_name", "Alice"}}});
    return source;
}

// The target starts with the single channel "random", which matches no source channel by name. So
// nothing is suggested until a test has created a channel itself.
class HistoryScreen : public ::testing::Test, protected ShellOnStandIns {
protected:
    HistoryScreen() : ShellOnStandIns(screen_source(), target_with(Json::parse(R"([{"name": "random", "type": 0}])"))) {}

    std::vector<std::string> copied_into(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& m : services.corvane().messages(services.target_channel(name)["id"].get<std::string>()))
            out.push_back(m["content"].get<std::string>());
        return out;
    }

    // Called after a visit however it ended: by Back, an empty source, a declined question, a
    // finished copy or a failed one. Each of these ways out must leave both flags false.
    void expect_closed() {
        EXPECT_FALSE(ran_engine_running);
        EXPECT_FALSE(ran_writer_bot_open);
    }
};

// The token is present but wrong, so having a value is not enough to count as valid. The heading
// still appears before the error, and the absent fetching line shows that the screen stops before
// it looks up channels.
TEST_F(HistoryScreen, RefusedWithoutAValidConfiguration) {
    auto config = services.config();
    config.discord_bot_token = "wrong";
    gravlin::save_config(config);
    auto out = run("5\nQ\n");
    EXPECT_NE(out.find("Message History Migration (Manual Selection)\n"
                       "Error: You must have a valid configuration (Option 6) to migrate messages.\n"),
              std::string::npos) << out;
    EXPECT_EQ(out.find("Fetching Discord channels..."), std::string::npos);
}

TEST_F(HistoryScreen, WithoutSuggestionEnterIsRefusedAndBackLeaves) {
    // Source: 3 and Enter are refused; target: Enter is refused without a suggestion.
    auto out = run("5\n3\n\n1\n\nB\nQ\n");
    EXPECT_NE(out.find("(1) general\n(2) fresh\n(B) Back\n"), std::string::npos) << out;
    // The source question appears once for 3, once for Enter and once for the accepted 1. The
    // target question appears for the refused Enter and again for B. A changed count means that an
    // answer was taken by another prompt.
    EXPECT_EQ(count(out, "Select Discord Channel [(1-2)/B]: "), 3) << out;
    EXPECT_EQ(count(out, "Select Corvane Channel [(1-1)/B/N]: "), 2) << out;
    EXPECT_EQ(out.find("(auto-matched)"), std::string::npos);
    EXPECT_EQ(out.find("Channel Found!"), std::string::npos);
    expect_closed();
}

// The category 940 has no recorded counterpart, so the new channel has nowhere to go but the top
// level. The input holds no answer after N except Q: the empty source ends the visit by itself,
// yet the channel mapping must already be recorded by then.
TEST_F(HistoryScreen, NewChannelWithoutMappedCategoryIsCreatedAtTopLevelAndRecorded) {
    auto out = run("5\n2\nN\nQ\n");
    const Json made = services.target_channel("fresh");
    // A top-level channel may either leave out parent_id or give it as null, and both are
    // accepted.
    EXPECT_TRUE(!made.contains("parent_id") || made["parent_id"].is_null());
    gravlin::MigrationState state;
    EXPECT_EQ(state.get_corvane_channel_id(gravlin::SourceId(951)), made["id"].get<std::string>());
    EXPECT_NE(out.find("Source channel appears to be empty. Nothing to migrate."), std::string::npos) << out;
    expect_closed();
}

TEST_F(HistoryScreen, NewChannelReusesOneOfTheSameNameAndIsSuggestedNextTime) {
    // First visit creates "general"; on the second it is auto-matched, and N takes it again.
    run("5\n1\nN\nB\nQ\n");
    // Enter is not used here: N is chosen although general is suggested, to show that it takes the
    // existing channel instead of adding a second one. The next Y starts from the beginning and
    // the n declines the copy.
    auto out = run("5\n1\nN\nY\nn\nQ\n");
    EXPECT_NE(out.find("(Y) general (auto-matched)"), std::string::npos) << out;
    EXPECT_NE(out.find("Select Corvane Channel [(1-2)/B/N/Y] (Y): "), std::string::npos) << out;
    // These are "random" and the "general" made on the first visit; a duplicate would make three.
    EXPECT_EQ(services.target_channels().size(), 2u);
    EXPECT_NE(out.find("Oldest Message Link: https://discord.com/channels/900/950/400\nAuthor: Alice\n"
                       "Content Preview: m400...\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("Migrate messages from Discord #general to Corvane #general? [y/n]: "), std::string::npos);
    EXPECT_TRUE(copied_into("general").empty());
    expect_closed();
}

// The rows build on each other in one target, which grows from 0 to 2, 3, 5, 6 and 9 posts.
// Messages 500 and 600 are copied again by later rows, so a named starting point does not pass
// over what was copied before. Text that is no id falls back to the whole history.
TEST_F(HistoryScreen, StartsFromTheNamedMessageWhetherLinkOrBareId) {
    struct Row {
        const char* name;
        std::string answer;
        std::vector<std::string> copied;  // message texts, without the time line
        const char* line;
    };
    const std::vector<Row> rows{
        {"link", "https://discord.com/channels/900/950/500", {"m500", "m600"}, "Confirmed: Starting from Alice's message."},
        {"bare id", "600", {"m600"}, "Confirmed: Starting from Alice's message."},
        {"link between blanks", "  https://discord.com/channels/900/950/500 \t", {"m500", "m600"},
         "Confirmed: Starting from Alice's message."},
        {"bare id between blanks", " 600 ", {"m600"}, "Confirmed: Starting from Alice's message."},
        {"not a number", "abc", {"m400", "m500", "m600"}, "Error parsing link: 'abc' is not a message id. Starting from beginning."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row copies into the same target channel, created by the first.
        const std::size_t before =
            services.corvane().channel_named(COMMUNITY_ID, "general") ? copied_into("general").size() : 0;
        auto out = run("5\n1\nN\nM\n" + row.answer + "\ny\nQ\n");
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_NE(out.find("Success! " + std::to_string(row.copied.size()) + " messages migrated to general."),
                  std::string::npos) << out;
        const auto all = copied_into("general");
        // This must stop the test on a mismatch, since the loop below indexes past the earlier
        // posts by the expected count.
        ASSERT_EQ(all.size(), before + row.copied.size());
        // A post carries a line ahead of the message text, so only its end is compared.
        for (std::size_t i = 0; i < row.copied.size(); ++i) EXPECT_TRUE(all[before + i].ends_with("\n" + row.copied[i]));
        expect_closed();
    }
}

TEST_F(HistoryScreen, ContinueIsOfferedOnceACopyHasBegunAndCopiesOnlyWhatIsLeft) {
    // This visit creates and records the channel but copies nothing, and a recorded channel alone
    // must not bring up the Continue choice.
    auto out = run("5\n1\nN\nB\nQ\n");
    EXPECT_EQ(out.find("(C) Continue"), std::string::npos) << out;

    {  // A copy that handled message 400 and was stopped.
        gravlin::MigrationState state;
        // Both facts are needed. Messages 400, 500 and 600 share one creation millisecond, so the
        // stored time cannot tell them apart; only the mapping marks 400 as done. That is why the
        // run reports one skipped and two created. The braces end this store before the next run
        // starts.
        state.set_message_mapping(gravlin::SourceId(400), gravlin::TargetId(1));
        state.update_last_message_timestamp(gravlin::SourceId(950),
                                            discord::format_timestamp(discord::snowflake_time(400)));
    }
    out = run("5\n1\nY\nC\ny\nQ\n");
    EXPECT_NE(out.find("(M) Provide Specific message link or ID\n"
                       "(C) Continue after the last copied message (2015-01-01 00:00:00 UTC)\n"
                       "(B) Back\n"
                       "Start migration [Y/M/C/B] (Y): "),
              std::string::npos) << out;
    EXPECT_NE(out.find("Success! 2 messages migrated to general.\nSummary: 2 created, 1 skipped, 0 failed."),
              std::string::npos) << out;
    const auto copied = copied_into("general");
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_TRUE(copied[0].ends_with("\nm500"));
    EXPECT_TRUE(copied[1].ends_with("\nm600"));
    expect_closed();
}

TEST_F(HistoryScreen, AHistoryReadFailingDuringTheCopyEndsInTheErrorLineAndTheReport) {
    // The oldest-message look-up and the scan read the history first; the copy's own read fails.
    services.discord().faults().fail({1, "GET", "/channels/{channel_id}/messages", 3}, 403);
    auto out = run("5\n1\nN\nY\ny\nQ\n");
    // This line proves that the failure came after the question was answered, not during the
    // look-up or the scan. The summary must still follow the error, with zeros, and no success
    // line may appear.
    EXPECT_NE(out.find("Starting Migration..."), std::string::npos) << out;
    EXPECT_NE(out.find("Migration encountered an error: "), std::string::npos) << out;
    EXPECT_NE(out.find("Summary: 0 created, 0 skipped, 0 failed."), std::string::npos) << out;
    EXPECT_EQ(out.find("Success!"), std::string::npos) << out;
    expect_closed();
}

// With a delay of two seconds, 120 messages give 240 seconds. Each of the three threads adds two
// markers and one history fetch, hence 6 and 3. The attachments come from the first seven
// messages.
TEST(HistoryScreenEstimates, UseTheConfiguredDelay) {
    // 111 messages, three of them with a thread of three: 120 messages; seven attachments.
    Json messages = Json::array();
    Json channels = Json::array();
    for (std::uint64_t i = 1; i <= 111; ++i) {
        Json extra = Json::object();
        if (i <= 7) extra["attachments"] = Json::array({Json{{"id", std::to_string(9000 + i)}, {"filename", "f.txt"}}});
        messages.push_back(stamped_message(1000 + i, extra));
    }
    channels.push_back(Json{{"id", "950"}, {"type", 0}, {"name", "general"}, {"messages", messages}});
    // The threads start from messages 1001 to 1003. The step of ten keeps their own message ids
    // apart: 2000 to 2002, 2010 to 2012 and 2020 to 2022.
    for (std::uint64_t t = 0; t < 3; ++t)
        channels.push_back(Json{{"id", std::to_string(960 + t)}, {"type", 11}, {"name", "thread"}, {"parent_id", "950"},
                                {"starter_message_id", std::to_string(1001 + t)},
                                {"messages", Json::array({stamped_message(2000 + 10 * t), stamped_message(2001 + 10 * t), stamped_message(2002 + 10 * t)})}});
    Json source = source_with(channels);
    source["users"] = screen_source()["users"];
    ShellOnStandIns shell(source, target_with(Json::parse(R"([{"name": "general", "type": 0}])")));
    auto config = shell.services.config();
    config.migration.rate_limit_delay = std::chrono::seconds(2);
    gravlin::save_config(config);
    // The empty answer accepts the suggested target, which has the same name as the source, and
    // the final n leaves after the table without copying.
    auto out = shell.run("5\n1\n\nY\nn\nQ\n");
    // Eighty columns wrap the longer details onto a second line of the same row.
    for (const char* text : {"Migration Summary & Estimates",
                             "│ Messages        │        120 │ ~240s delay (rate limiting), 120 API writes   │",
                             "│ Threads         │          3 │ 6 extra marker messages, 3 extra history      │\n"
                             "│                 │            │ fetches ",
                             "│ Attachments     │          7 │ 7 downloads and uploads (bandwidth & API      │\n"
                             "│                 │            │ calls) "})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("Starting Migration..."), std::string::npos);
}

// The same messages are served with and without their content, so the intent is the only
// difference between the rows. The warning must come after the scan that finds the blanks and
// before the table, and the question must start on a line of its own in both cases.
TEST(HistoryScreenWarnings, BlankScanWarnsBeforeTheEstimatesAndLeavesTheQuestionAlone) {
    struct Row {
        const char* name;
        bool message_content;  // whether the stand-in serves message texts and files
        bool warned;
    };
    const std::vector<Row> rows{
        {"bot without the content intent", false, true},
        {"bot with it", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sandbox::discord::Options discord_options;
        discord_options.message_content = row.message_content;
        ShellOnStandIns shell(screen_source(), target_with(Json::parse(R"([{"name": "general", "type": 0}])")),
                              discord_options);
        auto out = shell.run("5\n1\n\nY\nn\nQ\n");
        const auto scan = out.find("Analyzing channel content...");
        const auto warning = out.find("Warning: the Discord bot appears to lack the Message Content intent.\n"
                                      "Every scanned message is empty (no text, no files): the copies would be "
                                      "blank.\n");
        const auto table = out.find("Migration Summary & Estimates");
        const auto question = out.find("\nMigrate messages from Discord #general to Corvane #general? [y/n]: ");
        ASSERT_NE(table, std::string::npos) << out;
        EXPECT_NE(question, std::string::npos) << out;
        EXPECT_EQ(warning != std::string::npos, row.warned) << out;
        // Without a warning its position is npos, so the order checks below would make no sense.
        if (!row.warned) continue;
        EXPECT_LT(scan, warning);
        EXPECT_LT(warning, table);
        EXPECT_NE(out.find("Enable it in the Discord developer portal: the bot's page, \"Bot\" settings,\n"
                           "\"Message Content Intent\" (https://discord.com/developers/applications).\n"),
                  std::string::npos) << out;
        // Blank messages still count towards the estimate.
        EXPECT_NE(out.find("│ Messages        │          3 │"), std::string::npos) << out;
    }
}

// Sources: "general" open to all, "secret" closed by its own @everyone overwrite, "staffroom"
// closed by its category's, "lobby" opened by its own overwrite inside that category. Targets:
// "open" without overwrites, "guarded" whose @everyone overwrite denies viewing, "muted" whose
// @everyone overwrite denies only sending.
TEST(HistoryScreenWarnings, PrivateSourceIntoATargetEveryoneSeesWarns) {
    // In Discord the @everyone role has the id of its server, so an overwrite with SERVER_ID and
    // type 0 applies to everyone. The bit 1024 is the permission to view a channel; 2048, used for
    // "muted", is the one to send messages and hides nothing.
    const Json closed = Json::array({Json{{"id", SERVER_ID}, {"type", 0}, {"allow", "0"}, {"deny", "1024"}}});
    const Json opened = Json::array({Json{{"id", SERVER_ID}, {"type", 0}, {"allow", "1024"}, {"deny", "0"}}});
    // Every source channel needs a message, because an empty one ends the visit before the warning
    // and the question are reached.
    const Json one_message = Json::array({stamped_message(400)});
    Json source = source_with(Json::array({
        Json{{"id", "940"}, {"type", 4}, {"name", "Staff"}, {"permission_overwrites", closed}},
        Json{{"id", "950"}, {"type", 0}, {"name", "general"}, {"messages", one_message}},
        Json{{"id", "951"}, {"type", 0}, {"name", "secret"}, {"permission_overwrites", closed},
             {"messages", one_message}},
        Json{{"id", "952"}, {"type", 0}, {"name", "staffroom"}, {"parent_id", "940"}, {"messages", one_message}},
        Json{{"id", "953"}, {"type", 0}, {"name", "lobby"}, {"parent_id", "940"}, {"permission_overwrites", opened},
             {"messages", one_message}},
    }));
    source["users"] = screen_source()["users"];
    ShellOnStandIns shell(source, target_with(Json::parse(R"([
        {"name": "open", "type": 0},
        {"name": "guarded", "type": 0, "permission_overwrites": [{"role": "@everyone", "deny": "1024"}]},
        {"name": "muted", "type": 0, "permission_overwrites": [{"role": "@everyone", "deny": "2048"}]}])")));

    struct Row {
        const char* name;
        std::string source;  // position in the source list
        std::string target;  // position in the target list
        std::string warning;  // the first line of the warning; empty for none
    };
    // The category is not numbered, so general, secret, staffroom and lobby are sources 1 to 4;
    // open, guarded and muted are targets 1 to 3. A channel's own overwrite outranks its
    // category's, which is why lobby counts as public.
    const std::vector<Row> rows{
        {"private channel into an open target", "2", "1", "Warning: #secret is private in Discord, but Corvane #open"},
        {"channel of a private category into an open target", "3", "1",
         "Warning: #staffroom is private in Discord, but Corvane #open"},
        {"private channel into a guarded target", "2", "2", ""},
        {"private channel into a target whose @everyone overwrite leaves viewing", "2", "3",
         "Warning: #secret is private in Discord, but Corvane #muted"},
        {"public channel into an open target", "1", "1", ""},
        {"channel opened inside a private category", "4", "1", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto out = shell.run("5\n" + row.source + "\n" + row.target + "\nY\nn\nQ\n");
        const bool warned = !row.warning.empty();
        // For a row that expects no warning the prefix is empty, and the search is for the part
        // that is the same in every such warning. It would therefore find one about any channel
        // pair, not just the pair of that row.
        const auto warning = out.find(row.warning + " is not:\nits @everyone overwrite does not hide it, so every member "
                                      "of the community sees it.\nMenu entry 2, option 2 copies the permissions first.\n");
        const auto table = out.find("Migration Summary & Estimates");
        const auto question = out.find("Migrate messages from Discord #");
        ASSERT_NE(question, std::string::npos) << out;
        EXPECT_EQ(warning != std::string::npos, warned) << out;
        if (!warned) continue;
        // Unlike the warning about blank messages, this one belongs between the table and the
        // question, the last thing read before answering.
        EXPECT_LT(table, warning);
        EXPECT_LT(warning, question);
    }
    // Each row answered n, so even the target that drew warnings must have received nothing.
    EXPECT_TRUE(shell.services.corvane().messages(shell.services.target_channel("open")["id"].get<std::string>()).empty());
}

}  // namespace
