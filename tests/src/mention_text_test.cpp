/*
 * Checks what rewrite_mentions makes of a message text, given the names and target ids held in a
 * TextContext. One table goes through the kinds of mention, found and not found, and through code
 * spans and blocks; the other uses names that would form a new mention or open code once joined
 * with the text around them. Both compare the whole result, so text that should stay is checked
 * along with what changes.
 */
#include "src/core/mention_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using gravlin::TextContext;

// One source server as a copy sees it: Bob is mentioned in the message, the role and both
// channels exist in the source, only #general and the party emoji were copied.
TextContext sample_context() {
    TextContext context;
    // User 23's name becomes a mass mention once "@" is put before it, so looking for one in the
    // source text is not enough.
    context.user_names = {{22, "Bob ✨"}, {23, "everyone"}};
    context.role_names = {{35, "Member"}, {36, "@here crew"}};
    // Channel 61 has a name but no target, so it reads as "#staff-room"; 99 is in neither map and
    // falls back to "#unknown-channel".
    context.channel_names = {{60, "general"}, {61, "staff-room"}, {56, "Projects"}};
    context.channel_targets = {{60, "9001"}, {56, "9002"}};
    // No emoji names are kept: one without a target takes its name from the mention, so
    // "<a:dance:40>" gives ":dance:".
    context.emoji_targets = {{39, "7001"}};
    return context;
}

// The joiner a defused @everyone / @here carries after its "@".
const std::string JOINER = "\u200d";

TEST(MentionText, EachKindMappedUnmappedAndInsideCode) {
    struct Row {
        const char* name;
        const char* source;
        // A std::string, unlike the source, because some rows join it from pieces with JOINER,
        // which would be invisible inside a literal.
        std::string expected;
    };
    const Row rows[] = {
        {"plain text stays", "Hello world! こんにちは 🎉", "Hello world! こんにちは 🎉"},
        {"a mentioned user becomes their display name", "hi <@22>!", "hi @Bob ✨!"},
        {"the nickname form too", "hi <@!22>", "hi @Bob ✨"},
        {"a user not in the message's mentions", "hi <@99>", "hi @unknown-user"},
        {"a role becomes its name as plain text", "<@&35> meeting", "@Member meeting"},
        {"an unknown role", "<@&99>", "@unknown-role"},
        {"a copied channel links to its copy", "see <#60>", "see <#9001>"},
        {"a copied category links to its copy", "in <#56>", "in <#9002>"},
        {"a channel not copied reads as its name", "see <#61>", "see #staff-room"},
        {"a channel the source does not list", "see <#99>", "see #unknown-channel"},
        {"a copied emoji takes its target id", "yay <:party:39>", "yay <:party:7001>"},
        {"an animated copied emoji keeps its animation", "<a:party:39>", "<a:party:7001>"},
        {"an emoji not copied reads as its name", "<a:dance:40> <:wave:41>", ":dance: :wave:"},
        {"@everyone is defused", "@everyone look", "@" + JOINER + "everyone look"},
        {"@here is defused", "ping @here.", "ping @" + JOINER + "here."},
        {"a name that reads as a mass mention is defused", "<@23>", "@" + JOINER + "everyone"},
        {"a role name holding a mass mention is defused", "<@&36>", "@@" + JOINER + "here crew"},
        {"an email address stays", "mail bob@example.org", "mail bob@example.org"},
        {"inside a code span only a mass mention changes, invisibly", "`<@22> @everyone <#60>` <@22>",
         "`<@22> @" + JOINER + "everyone <#60>` @Bob ✨"},
        {"inside a code block too", "```\n<@&35>\n@here\n``` <@&35>", "```\n<@&35>\n@" + JOINER + "here\n``` @Member"},
        {"an escaped backtick opens no code span", "\\`<@22>`", "\\`@Bob ✨`"},
        {"a double-backtick span holds a single backtick", "``a ` <@22>`` <@22>", "``a ` <@22>`` @Bob ✨"},
        {"an unclosed backtick is text and the rest is rewritten", "it`s <@22>", "it`s @Bob ✨"},
        {"an unclosed block is text too", "``` <@22>", "``` @Bob ✨"},
        {"angle brackets that are no mention stay", "a <b> <@x> <#> <:bad name:1> <", "a <b> <@x> <#> <:bad name:1> <"},
        {"a stray bracket before a mention", "1 < 2 <@22>", "1 < 2 @Bob ✨"},
        {"back to back", "<@22><@&35><#60>", "@Bob ✨@Member<#9001>"},
    };
    const TextContext context = sample_context();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::rewrite_mentions(row.source, context), row.expected);
    }
}

// A substituted name is checked together with the text around it: what it forms with its
// neighbours must neither notify anyone nor change what is code and what is not.
TEST(MentionText, NamesJoinedWithTheirNeighbours) {
    TextContext context;
    // "he" before "re" spells @here after the added "@". The backtick in "x`y" comes out as the
    // look-alike U+02CB, so it cannot pair with one in the message.
    context.user_names = {{1, "123456789012345678"}, {2, "he"}, {3, "x@"}, {4, "x`y"}};
    // With the empty name, "<<@&0>1>" would turn into "<@1>", a user mention that the source did
    // not hold.
    context.role_names = {{0, ""}, {5, "every"}};
    context.channel_names = {{6, "42"}};
    struct Row {
        const char* name;
        const char* source;
        std::string expected;
    };
    // The bracket before a substituted name gets a backslash if the outcome would read as a
    // mention, as in "<<#6>>" to "\<#42>". One already escaped gets no second backslash, which
    // would escape the first and free the bracket.
    const Row rows[] = {
        {"a name and the text after it spell @here", "<@2>re", "@" + JOINER + "here"},
        {"a role name and the text after it spell @everyone", "<@&5>one", "@" + JOINER + "everyone"},
        {"a name ending in @ before everyone", "<@3>everyone", "@x@" + JOINER + "everyone"},
        {"a name's backtick closes no code span the text left open", "it`s <@4> ok", "it`s @x\u02cby ok"},
        {"a name's backtick opens no code span", "<@4> `@everyone`", "@x\u02cby `@" + JOINER + "everyone`"},
        {"an all-digit name forms no user mention", "<<@1>>", "\\<@123456789012345678>"},
        {"an empty role name forms no user mention", "<<@&0>1>", "\\<@1>"},
        {"an all-digit channel name forms no channel link", "<<#6>>", "\\<#42>"},
        {"an emoji name forms no emoji", "<<:wave:41>123>", "\\<:wave:123>"},
        {"nor an animated one", "<a<:wave:41>123>", "\\<a:wave:123>"},
        {"an escaped bracket stays escaped once", "\\<<@1>>", "\\<@123456789012345678>"},
        {"a bracket already followed by text is left alone", "<b<@2>", "<b@he"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::rewrite_mentions(row.source, context), row.expected);
    }
}

}  // namespace
