// The real binary against the stand-in services: the sample's #mentions and #notices copied
// after the structure and the emojis, post by post as the target shows them: mentions point at
// copies or read as names and ping nobody, system messages are dim lines, thread notices are
// not posted, a long message is split.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/copy_steps.hpp"
#include "support/stand_ins_thread.hpp"
#include "support/state_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::PtySession;
using testing_support::StandInsThread;
using testing_support::TempDir;
using testing_support::tool_path;
using Json = nlohmann::ordered_json;

// Source ids from the sample. Apart from BOB, they serve as keys into the maps of state.json,
// which give the ids of the copies. BOB and GENERAL also appear unchanged in the expected code
// post.
const std::string BOB = "1191168922615808001";
const std::string GENERAL = "1191168960364544001";
const std::string STAFF_ROOM = "1191168960364544008";
const std::string PARTY = "1191168939393024001";
const std::string DANCE = "1191168939393024002";
// The invisible zero width joiner expected after the @ of a mass mention, which breaks the mention
// without changing how it looks.
const std::string ZWJ = "\u200d";

// A channel the target does not have gives an empty array, so expect_posts reports a wrong number
// of posts instead of the lookup failing here.
Json posts_of(StandInsThread& services, const std::string& name) {
    return services.inspect([&](sandbox::corvane::Service& s) {
        auto ch = s.channel_named(s.guild_id(), name);
        return ch ? s.messages((*ch)["id"].get<std::string>()) : Json::array();
    });
}

// Entry 5 on the source channel `name` onto its namesake, which the structure copy made.
void copy_history(PtySession& tool, const std::string& name, const std::string& done) {
    ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
    // Marks where this run's output starts. The second copy would otherwise find its number in the
    // listing that the first one left on the screen.
    const std::size_t from = tool.output().size();
    tool.send("5\r");
    ASSERT_TRUE(tool.wait_for("Select Discord Channel")) << tool.output();
    std::smatch number;
    // Kept in a named string because the match results hold iterators into it and are read after
    // the search.
    const std::string listing = tool.output().substr(from);
    // Takes the digits in front of the name, so "(12) mentions" yields 12. The word boundary
    // rejects a longer word such as "mentionsx", but a hyphen after the name would still match.
    // The name enters the pattern unescaped, so it must be plain text.
    ASSERT_TRUE(std::regex_search(listing, number, std::regex("\\((\\d+)\\) " + name + "\\b"))) << listing;
    tool.send(number[1].str() + "\r");
    ASSERT_TRUE(tool.wait_for(name + " (auto-matched)")) << tool.output();
    ASSERT_TRUE(tool.wait_for("Select Corvane Channel")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("Start migration")) << tool.output();
    tool.send("\r");
    ASSERT_TRUE(tool.wait_for("to Corvane #" + name + "?")) << tool.output();
    tool.send("y\r");
    // The awaited text contains the message count, so a copy that reports another number fails
    // here.
    ASSERT_TRUE(tool.wait_for(done, std::chrono::seconds(60))) << tool.output();
}

// The reply flag comes last and has a default, so entries for ordinary posts can leave it out. The
// name only labels a failure.
struct ExpectedPost {
    const char* name;
    std::string content;
    std::string author;  // the username the target shows
    bool reply = false;
};

// The size check must stop the function, because the loop indexes the posts by the expected
// entries. Inside the loop the checks carry on, so one run reports every post that differs.
void expect_posts(const Json& posts, const std::vector<ExpectedPost>& expected) {
    ASSERT_EQ(posts.size(), expected.size()) << posts.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(posts[i]["content"], expected[i].content);
        EXPECT_EQ(posts[i]["author"]["username"], expected[i].author);
        // Checks that a reply link is present or absent, not which post it points to.
        EXPECT_EQ(posts[i].contains("message_reference"), expected[i].reply);
    }
}

// The channels and emojis have to be copied before the histories, since the expected mentions
// contain the ids of those copies. These ids come from the state file once the tool has quit, and
// the expected texts are then built around them.
TEST(EndToEndHistory, MentionsAndSystemMessagesAsTheTargetShowsThem) {
    StandInsThread services;
    TempDir dir;
    dir.write("config.yaml", services.config_yaml());
    std::string bot_name;
    {
        PtySession tool(tool_path(), dir.str(), services.env());
        ASSERT_TRUE(tool.wait_for("(6) Configuration [VALID]")) << tool.output();
        const auto& full = testing_support::full_copy();
        // The steps are picked by position, so a change in the order of full_copy() has to be
        // followed here.
        for (const auto* step : {&full[0], &full[3]}) {
            SCOPED_TRACE(step->name);
            ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
            tool.send(std::string(step->menu_key) + "\r");
            for (const auto& [question, answer] : step->answers) {
                ASSERT_TRUE(tool.wait_for(question)) << tool.output();
                tool.send(std::string(answer) + "\r");
            }
            ASSERT_TRUE(tool.wait_for(step->done, std::chrono::seconds(60))) << tool.output();
        }
        // Nine messages: the join and the pin share a post.
        ASSERT_NO_FATAL_FAILURE(copy_history(tool, "mentions", "Success! 9 messages migrated to mentions."));
        // The channel's ten but its "thread created" notice; the thread's messages do not count.
        ASSERT_NO_FATAL_FAILURE(copy_history(tool, "notices", "Success! 9 messages migrated to notices."));
        ASSERT_TRUE(tool.wait_for("Select an option")) << tool.output();
        tool.send("q\r");
        EXPECT_EQ(tool.wait_exit(), 0);
    }
    const Json state = testing_support::read_state(std::filesystem::path(dir.str()));
    const std::string general = state["channels"][GENERAL];
    const std::string staff = state["channels"][STAFF_ROOM];
    const std::string party = state["emojis"][PARTY];
    const std::string dance = state["emojis"][DANCE];
    // The first post of notices consists of system lines, which the bot posts under its own name.
    // The other bot posts in both channels are held to this name.
    const std::string bot = posts_of(services, "notices")[0]["author"]["username"];

    // Eight posts for nine messages, because the join and the pin are merged. Mentions outside
    // code carry target ids or plain names, while the code post keeps the source ids. The reply
    // goes out under the bot's name, so a dim line names its real author.
    expect_posts(posts_of(services, "mentions"), {
        {"a user, a channel, a role and an emoji", "-# 2024-01-02 00:35:33\nHi @bob, welcome to <#" + general +
             ">! Ask @Member for help <:party:" + party + ">", "Alice ✨ (via Discord)"},
        {"the nickname form, a private channel, an animated emoji",
         "-# 2024-01-02 00:36:33\n@carol the plans are in <#" + staff + "> <a:dance:" + dance + ">",
         "bob (via Discord)"},
        {"mass mentions defused", "-# 2024-01-02 00:37:33\n@" + ZWJ + "everyone and @" + ZWJ +
             "here: meeting at five", "carol (via Discord)"},
        {"code as written, but for an invisible joiner in a mass mention",
         "-# 2024-01-02 00:38:33\nCode stays as written: `<@" + BOB + "> @" + ZWJ + "everyone` and\n```\n<#" +
             GENERAL + "> @" + ZWJ + "here\n```", "Дмитрий (via Discord)"},
        {"what the source no longer has", "-# 2024-01-02 00:39:33\nGone: @unknown-user @unknown-role "
             "#unknown-channel :gone:", "Alice ✨ (via Discord)"},
        {"a closed poll", "-# 2024-01-02 00:40:33\n**Lunch?**\n- 🍕 Pizza \u2014 3 votes\n- <:party:" + party +
             "> Party \u2014 1 vote\n- Nothing \u2014 0 votes", "bob (via Discord)"},
        {"a join and a pin share one dim post", "-# 2024-01-02 00:41:33 \u00b7 carol joined the server.\n"
             "-# 2024-01-02 00:42:33 \u00b7 Alice ✨ pinned a message.", bot},
        {"a reply, by the bot with its link", "-# 2024-01-02 00:43:33\n-# \u00b7 carol\nThanks @Alice ✨!", bot, true},
    });

    std::string long_text;
    for (int i = 1; i <= 28; ++i) {
        if (i > 1) long_text += "\n";
        long_text += fmt::format("A long message, line {:02d}: ", i);
        for (int k = 0; k < 3; ++k) long_text += "lorem ipsum dolor sit amet ";
    }
    // Eighteen lines make 18 * 106 + 17 = 1925 characters, or 1948 with the 23 of the time line; a
    // nineteenth would bring the post to 2055. The newline at the cut belongs to neither post.
    const std::size_t cut = long_text.find("\nA long message, line 19");  // the last line start that fits
    // Without a match the first part would be the whole text, and cut + 1 would wrap to 0 and
    // repeat it as the rest.
    ASSERT_NE(cut, std::string::npos);
    // Nine channel messages become eight posts: the join and the two boosts merge into one, and
    // the long message takes two. The thread adds a reply between two markers, which makes eleven.
    // The second half of the long message has no time line of its own.
    expect_posts(posts_of(services, "notices"), {
        {"a join and two boosts", "-# 2024-01-02 00:45:33 \u00b7 Дмитрий joined the server.\n"
             "-# 2024-01-02 00:46:33 \u00b7 Дмитрий boosted the server.\n"
             "-# 2024-01-02 00:47:33 \u00b7 bob boosted the server 3 times.", bot},
        {"the pinned message", "-# 2024-01-02 00:48:33\nSomething worth pinning", "Alice ✨ (via Discord)"},
        {"its pin notice, no reply link", "-# 2024-01-02 00:49:33 \u00b7 Alice ✨ pinned a message.", bot},
        {"a long message's first post", "-# 2024-01-02 00:50:33\n" + long_text.substr(0, cut), "bob (via Discord)"},
        {"and the rest", long_text.substr(cut + 1), "bob (via Discord)"},
        {"an unknown kind", "-# 2024-01-02 00:51:33 \u00b7 carol: system message (type 63).", bot},
        {"a thread's parent", "-# 2024-01-02 00:54:33\nWho is in for the trip?", "carol (via Discord)"},
        {"its opening marker", "> <<< THREAD: **Trip** >>>", bot},
        {"the thread's reply: the starter notice is not posted", "-# 2024-01-02 00:54:33\nCount me in, @carol",
         "Дмитрий (via Discord)"},
        {"its closing marker", "> <<< END OF THREAD >>>", bot},
        {"after the thread: the thread created notice is not posted", "-# 2024-01-02 00:56:33\nAfter the thread",
         "bob (via Discord)"},
    });
}

}  // namespace
