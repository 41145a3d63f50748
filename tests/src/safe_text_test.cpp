// Nothing the tool posts may notify anyone or let a name become markup: each text builder is fed
// hostile names and texts, and every text it produces is checked the same way.
#include "src/corvane_bot/safe_text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "src/core/mention_text.hpp"
#include "src/core/message_kind.hpp"
#include "src/core/thread_markers.hpp"
#include "src/corvane_bot/post_split.hpp"
#include "src/corvane_bot/post_text.hpp"
#include "src/corvane_bot/sticker_note.hpp"

namespace {

using gravlin::plain_name;
using gravlin::PostParts;

// A ping the target would act on: @everyone or @here in any case, with nothing between.
bool pings_everyone(const std::string& text) {
    static const std::regex live("@(everyone|here)", std::regex::icase);
    return std::regex_search(text, live);
}

// A mention token or a masked link that is not escaped.
bool holds_markup(const std::string& text) {
    static const std::regex token(R"((^|[^\\])<(@[!&]?|#)\d+>)");
    static const std::regex link(R"((^|[^\\])\[[^\]]*\]\()");
    return std::regex_search(text, token) || std::regex_search(text, link);
}

std::size_t fences(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("```", at)) != std::string::npos;) {
        ++n;
        while (at < text.size() && text[at] == '`') ++at;
    }
    return n;
}

const char* const HOSTILE[] = {
    "@everyone read the rules",
    "@Here now",
    "@EVERYONE",
    "<@&900> and <@&1>",
    "a name\nwith a break",
    "[click me](https://evil.example)",
    "**bold** _it_ `code` ~~gone~~ ||spoiler||",
};

discord::Message system_message(int type, std::string author, std::string content) {
    discord::Message m;
    m.type = type;
    m.author.name = std::move(author);
    m.content = std::move(content);
    return m;
}

// Every builder that puts a name or a text of the source into the bot's voice.
std::vector<std::string> built_from(const std::string& hostile) {
    std::vector<std::string> out;
    discord::Channel thread;
    thread.name = hostile;
    thread.applied_tags = {1};
    const std::vector<discord::ForumTag> tags{{1, hostile}};
    out.push_back(gravlin::thread_opening_marker(thread, tags));
    out.push_back(gravlin::thread_continued_marker(thread));
    out.push_back(gravlin::system_line(system_message(31, hostile, hostile), "T"));  // stage topic
    out.push_back(gravlin::system_line(system_message(4, hostile, hostile), "T"));   // renamed
    out.push_back(gravlin::sticker_note(hostile));
    const PostParts post{hostile, "hi", "T", false};
    for (const auto& text : gravlin::bot_posts(post)) out.push_back(text);
    gravlin::TextContext context;
    context.user_names = {{22, hostile}};
    context.role_names = {{35, hostile}};
    context.channel_names = {{40, hostile}};
    out.push_back(gravlin::rewrite_mentions("<@22> <@&35> <#40>", context));
    return out;
}

TEST(SafeText, NoBuilderLetsAHostileNamePingOrBecomeMarkup) {
    for (const char* hostile : HOSTILE) {
        for (const auto& text : built_from(hostile)) {
            SCOPED_TRACE(std::string(hostile) + " -> " + text);
            EXPECT_FALSE(pings_everyone(text));
            EXPECT_FALSE(holds_markup(text));
        }
    }
}

// Message text is the author's own markup, kept; only what could ping or reach the source's ids
// is changed, also where an escape or a code span would hide it from a careless reader.
TEST(SafeText, MessageTextNeverPingsWhereverTheMentionStands) {
    const gravlin::TextContext context;
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"plain", "hey @everyone"},
        {"any case", "hey @HeRe"},
        {"inside a code span", "`@everyone`"},
        {"inside a code block", "```\n@here\n```"},
        {"after an escaped backtick, which opens no code span", "\\`@everyone` and \\`<@&900>`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = gravlin::rewrite_mentions(row.text, context);
        const PostParts post{"alice", text, "T", false};
        for (const auto& part : gravlin::webhook_posts(post)) {
            EXPECT_FALSE(pings_everyone(part)) << part;
            EXPECT_FALSE(holds_markup(part)) << part;
        }
    }
}

TEST(SafeText, PlainNamesReadAsTheName) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"an ordinary name", "Bob ✨", "Bob ✨"},
        {"markup escaped", "*star*_x_", "\\*star\\*\\_x\\_"},
        {"a mention token escaped", "<@&1>", "\\<@&1\\>"},
        {"a masked link escaped", "[a](b)", "\\[a\\]\\(b\\)"},
        {"line breaks as blanks", "a\nb\r\nc", "a b  c"},
        {"@everyone defused", "@everyone", "@\u200deveryone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plain_name(row.in), row.out);
    }
    EXPECT_EQ(gravlin::defuse_mass_mentions(gravlin::defuse_mass_mentions("@here")), "@\u200dhere");
}

// A long message cut inside a code block: each post closes what it opened and the next opens it
// again with its language, so no post shows code as text (or the @here of the code live).
TEST(SafeText, ASplitNeverLeavesACodeBlockOpen) {
    std::string code = "```cpp\n";
    for (int i = 0; i < 250; ++i) code += "int x" + std::to_string(i) + " = 0; // @here\n";
    code += "```\nafter the code";
    const PostParts post{"alice", code, "T", false};
    for (const auto& posts : {gravlin::webhook_posts(post), gravlin::bot_posts(post)}) {
        ASSERT_GE(posts.size(), 3u);
        for (std::size_t i = 0; i < posts.size(); ++i) {
            SCOPED_TRACE("post " + std::to_string(i));
            EXPECT_EQ(fences(posts[i]) % 2, 0u) << posts[i];
            EXPECT_LE(gravlin::post_length(posts[i]), gravlin::POST_LENGTH_LIMIT);
            EXPECT_FALSE(pings_everyone(posts[i]));
            if (i > 0) {
                EXPECT_TRUE(posts[i].starts_with("```cpp\n")) << posts[i].substr(0, 40);
            }
        }
        EXPECT_TRUE(posts.back().ends_with("```\nafter the code"));
    }
}

TEST(SafeText, ACutInsideTheOpeningLineMovesTheBlockToTheNextPost) {
    const std::string body = "intro " + std::string(30, 'a') + " ```py\nprint(1)\n```";
    const auto posts = gravlin::split_post("", body, 40);
    ASSERT_GE(posts.size(), 2u);
    for (const auto& part : posts) EXPECT_EQ(fences(part) % 2, 0u) << part;
}

// A post an earlier build made without the joiners and escapes is still recognised as the
// message's, so a continued copy adopts it rather than posting the message twice.
TEST(SafeText, PostsOfEarlierBuildsAreStillRecognised) {
    const PostParts post{"*alice*", "hey @everyone", "T", false};
    const nlohmann::ordered_json earlier{{"id", "1"},
                                         {"author", {{"id", "7"}}},
                                         {"content", "-# T\n-# \u00b7 *alice*\nhey @everyone"}};
    EXPECT_TRUE(gravlin::is_post_of(earlier, post));
    const PostParts named{"alice", "hi @x\u02cby", "T", false};
    const nlohmann::ordered_json escaped{{"id", "3"},
                                         {"author", {{"id", "7"}}},
                                         {"content", "-# T\n-# \u00b7 alice\nhi @x\\`y"}};
    EXPECT_TRUE(gravlin::is_post_of(escaped, named));
    discord::Channel thread;
    thread.name = "@here rules";
    const nlohmann::ordered_json marker{{"id", "2"}, {"content", "> <<< THREAD: **@here rules** >>>"}};
    EXPECT_TRUE(gravlin::is_marker(marker, gravlin::thread_opening_marker(thread, {})));
}

}  // namespace
