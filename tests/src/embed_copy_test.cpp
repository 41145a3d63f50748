/*
 * Tests how a list of Discord embeds becomes the list sent to the target, and which of an embed's
 * texts can be rewritten in place. Small builders make the source embeds and the expected strings.
 * The table test passes each row's source to copied_embeds, turns the result into JSON through
 * dicts and compares it with the parsed expectation. Both sides are ordered_json, so the order of
 * an embed's keys is checked along with their values. The second test writes through the pointers
 * from shown_texts and looks at the embed itself.
 */
#include "src/core/embed_copy.hpp"

#include <gtest/gtest.h>

#include "support/sample_embed.hpp"

#include <string>
#include <vector>

namespace {

using gravlin::EmbedLimits;
using Json = nlohmann::ordered_json;

// Counts pieces, not bytes: repeat(5000, "é") is 5000 characters but 10000 bytes in UTF-8, which
// is how the tests tell a limit in characters from one in bytes.
std::string repeat(std::size_t count, const std::string& piece = "a") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// `count` characters: the text cut to `count - 1` of them and an ellipsis.
std::string cut(std::size_t count, const std::string& piece = "a") { return repeat(count - 1, piece) + "\u2026"; }

// Leaves the type at its default, which the copy keeps as a rich embed; a link preview is made by
// setting another type afterwards.
discord::Embed rich(std::string title) {
    discord::Embed e;
    e.title = std::move(title);
    return e;
}

// Fields at odd positions are inline, starting with false at 0; fields_expected below repeats the
// same pattern, so the two must change together.
discord::Embed with_fields(std::size_t count, std::string name, std::string value) {
    discord::Embed e;
    for (std::size_t i = 0; i < count; ++i) e.fields.push_back({name, value, i % 2 == 1});
    return e;
}

// Starts from an explicit array so that no embeds give [] and not null, as the first row expects.
Json dicts(const std::vector<corvane::Embed>& embeds) {
    Json out = Json::array();
    for (const auto& e : embeds) out.push_back(e.to_dict());
    return out;
}

TEST(EmbedCopy, RichEmbedsWithinTheTargetsLimits) {
    const discord::Embed full = testing_support::full_sample_embed();
    discord::Embed preview = rich("A page");
    preview.type = "article";
    preview.url = "https://news.test/a";
    discord::Embed video = rich("A clip");
    video.type = "video";
    discord::Embed image_only;
    image_only.image_url = "https://ci.test/only.png";
    discord::Embed nothing;
    // A link and a colour are not enough to show, so this embed has to disappear although it is
    // not empty.
    nothing.url = "https://ci.test/nothing";
    nothing.color = 3;
    discord::Embed long_texts = rich(repeat(300));
    long_texts.description = repeat(5000, "é");
    // One over the limit of 256: the result keeps 255 letters and spends the last place on the
    // ellipsis.
    long_texts.author_name = repeat(257);
    discord::Embed long_footer;
    long_footer.footer_text = repeat(2049);
    discord::Embed empty_field_parts = with_fields(1, "", "");
    discord::Embed colour_zero = rich("t");
    // Zero has to stay distinct from an unset colour, so a plain truth test in the copy would fail
    // this row.
    colour_zero.color = 0;
    discord::Embed icons_without_text;
    icons_without_text.title = "t";
    icons_without_text.author_icon_url = "https://ci.test/i.png";
    icons_without_text.footer_icon_url = "https://ci.test/f.png";
    // 4000 + 1999 = 5999 characters: one is left for the third embed's title.
    discord::Embed big = rich("");
    big.description = repeat(4000);
    discord::Embed bigger = rich("");
    bigger.description = repeat(1999);
    discord::Embed over_total = rich("xyz");
    // The title takes the one character left as a bare ellipsis, so nothing remains for this
    // description and its key must be missing from the result.
    over_total.description = "gone";

    // A row only borrows its expected text, so the strings built below are named locals that
    // outlive the rows; c_str() of a temporary would dangle.
    struct Row {
        const char* name;
        std::vector<discord::Embed> source;
        const char* expected;  // the embeds' JSON as sent
    };
    // The cut texts add up to 256 + 4096 + 256 = 4608 characters, below the total of 6000, so only
    // the limits of the single texts act here.
    const std::string long_expected =
        R"([{"title":")" + cut(256) + R"(","description":")" + cut(4096, "é") + R"(","author":{"name":")" +
        cut(256) + R"("}}])";
    const std::string footer_expected = R"([{"footer":{"text":")" + cut(2048) + R"("}}])";
    // The row's source has 30 fields; the first 25 must survive with their inline flags unshifted.
    const std::string fields_expected = [] {
        Json fields = Json::array();
        for (std::size_t i = 0; i < EmbedLimits::FIELDS; ++i)
            fields.push_back({{"name", "n"}, {"value", "v"}, {"inline", i % 2 == 1}});
        return Json::array({Json{{"fields", fields}}}).dump();
    }();
    const std::string field_texts_expected =
        Json::array({Json{{"fields", Json::array({Json{{"name", cut(256)}, {"value", cut(1024)}, {"inline", false}}})}}})
            .dump();
    const std::string total_expected =
        Json::array({Json{{"description", repeat(4000)}}, Json{{"description", repeat(1999)}},
                     Json{{"title", "\u2026"}}})
            .dump();
    // Titles 0 to 9 remain of the eleven, so it is the last embed that is left out, not the first.
    const std::string ten_expected = [] {
        Json out = Json::array();
        for (int i = 0; i < 10; ++i) out.push_back({{"title", std::to_string(i)}});
        return out.dump();
    }();
    std::vector<discord::Embed> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(rich(std::to_string(i)));
    // Thirteen embeds in all. If the two previews took up places, the result would stop at title
    // 7.
    std::vector<discord::Embed> previews_then_ten = {preview, video};
    previews_then_ten.insert(previews_then_ten.end(), eleven.begin(), eleven.end());

    const std::vector<Row> rows = {
        {"none", {}, "[]"},
        {"every member of a rich embed, in the order the target takes them",
         {full},
         R"([{"title":"Build #12","description":"All green","url":"https://ci.test/12","color":5763719,)"
         R"("timestamp":"2024-01-02T03:04:05.000000+00:00","footer":{"text":"took 3m","icon_url":"https://ci.test/f.png"},)"
         R"("image":{"url":"https://ci.test/chart.png"},"thumbnail":{"url":"https://ci.test/t.png"},)"
         R"("author":{"name":"CI","url":"https://ci.test","icon_url":"https://ci.test/i.png"},)"
         R"("fields":[{"name":"Tests","value":"812","inline":true},{"name":"Coverage","value":"91%","inline":false}]}])"},
        {"link previews are dropped, rich ones kept in order", {preview, rich("one"), video, rich("two")},
         R"([{"title":"one"},{"title":"two"}])"},
        {"an image alone is something to show", {image_only}, R"([{"image":{"url":"https://ci.test/only.png"}}])"},
        {"an embed with nothing to show is dropped", {nothing, rich("kept")}, R"([{"title":"kept"}])"},
        {"a zero colour is a colour", {colour_zero}, R"([{"title":"t","color":0}])"},
        {"icons without their text are dropped", {icons_without_text}, R"([{"title":"t"}])"},
        {"texts over their limits end in an ellipsis, counted in characters", {long_texts}, long_expected.c_str()},
        {"a footer over its limit", {long_footer}, footer_expected.c_str()},
        {"25 fields at most", {with_fields(30, "n", "v")}, fields_expected.c_str()},
        {"field name and value over their limits", {with_fields(1, repeat(300), repeat(2000))},
         field_texts_expected.c_str()},
        {"an empty field name or value shows as nothing, never refused", {empty_field_parts},
         R"([{"fields":[{"name":"\u200b","value":"\u200b","inline":false}]}])"},
        {"the total over all embeds: the rest is cut, then left out", {big, bigger, over_total},
         total_expected.c_str()},
        {"ten embeds at most", eleven, ten_expected.c_str()},
        {"dropped previews do not count toward the ten", previews_then_ten, ten_expected.c_str()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dicts(gravlin::copied_embeds(row.source)), Json::parse(row.expected));
    }
}

// Every text a reader of the embed sees is reachable for rewriting, and nothing else (links
// and colour stay as they are).
TEST(EmbedCopy, ShownTextsAreTheTextsAReaderSees) {
    discord::Embed e = rich("t");
    e.description = "d";
    e.author_name = "a";
    e.footer_text = "f";
    e.url = "https://u.test";
    e.fields = {{"n1", "v1", false}, {"n2", "v2", true}};
    // The pointers lead into e, so writing through them changes the embed; they hold only while e
    // lives and its fields are not resized.
    for (auto* text : gravlin::shown_texts(e)) *text = "<" + *text + ">";
    EXPECT_EQ(e.title, "<t>");
    EXPECT_EQ(e.description, "<d>");
    EXPECT_EQ(e.author_name, "<a>");
    EXPECT_EQ(e.footer_text, "<f>");
    EXPECT_EQ(e.fields, (std::vector<discord::EmbedField>{{"<n1>", "<v1>", false}, {"<n2>", "<v2>", true}}));
    EXPECT_EQ(e.url, "https://u.test");
}

}  // namespace
