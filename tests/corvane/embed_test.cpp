/*
 * Checks how an Embed serialises to JSON, and that copying one gives an independent value. The
 * first test compares the dumped text of each embed with an exact string, so member order counts
 * as well as content. Both tests draw on one prepared embed that goes through the chained setters.
 */
#include "corvane/models/embed.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

struct EmbedCase {
    const char* name;
    Embed embed;
    const char* dict;
};

// Calls set_author twice so the table can show that the later call replaces the earlier one: Ann
// appears and "first" doesn't. The empty author url and footer icon are passed as "" and must be
// absent from the output.
Embed built() {
    Embed e{.title = "T", .color = 0x4641D9};
    e.set_author("first").set_author("Ann", "", "https://i/a.png").set_footer("f", "").add_field("a", "1").add_field(
        "b", "2", true);
    return e;
}

TEST(Embed, ToDict) {
    const EmbedCase cases[] = {
        {"nothing set", Embed{}, "{}"},
        {"empty text and zero colour are still sent", Embed{.title = "", .color = 0}, R"({"title":"","color":0})"},
        {"member order is field order, not set order",
         Embed{.title = "t", .description = "d", .url = "u", .color = 1, .timestamp = "ts"},
         R"({"title":"t","description":"d","url":"u","color":1,"timestamp":"ts"})"},
        {"builders",
         built(),
         R"({"title":"T","color":4604377,"footer":{"text":"f"},"author":{"name":"Ann","icon_url":"https://i/a.png"},)"
         R"("fields":[{"name":"a","value":"1","inline":false},{"name":"b","value":"2","inline":true}]})"},
        {"image and thumbnail", Embed{}.set_image("i").set_thumbnail("t").set_footer("f", "fi"),
         R"({"footer":{"text":"f","icon_url":"fi"},"image":{"url":"i"},"thumbnail":{"url":"t"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.embed.to_dict().dump(), c.dict);
    }
}

TEST(Embed, EqualityAndOwnFields) {
    Embed a = built();
    Embed b = a;
    EXPECT_EQ(a, b);
    b.add_field("c", "3");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.fields.size(), 2u) << "a copy owns its own fields";
}

}  // namespace
}  // namespace corvane
