/*
 * Feeds small hand-made cases to plan_reconcile and compares the whole plan it returns. Source
 * items, the stored mapping from source id to target id and a JSON listing of the target go in;
 * ids to unmap and pairs to link come out. Rows with an empty mapping pin how items are linked by
 * name, and rows with one pin when it is dropped and which targets it reserves. Each row builds
 * its own TargetIndex, so no listing carries over to the next.
 */
#include "src/core/reconcile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using gravlin::NamedSource;
using gravlin::ReconcilePlan;
using gravlin::TargetIndex;
using Json = nlohmann::ordered_json;

TEST(Reconcile, WhichMappingsAreDroppedAndWhichAdded) {
    struct Row {
        const char* name;
        std::vector<NamedSource> items;
        // The map has no order of its own, so the expected order of the dropped ids can only come
        // from items.
        std::unordered_map<std::string, std::string> mapped;
        const char* target;  // the target's listing
        // First the source ids whose mapping is dropped, then the pairs of source id and target id
        // to link. An empty plan stands both for a mapping kept and for an item left unmapped.
        ReconcilePlan expected;
    };
    // In the row with several of each, T8 and T9 are not listed, so items 1 and 3 are dropped,
    // while 4 keeps T4. Item 2 links to T5 by the name b. Item 3 does not get T6 in spite of the
    // name c, because it still had a mapping when the pass began.
    const std::vector<Row> rows{
        {"mapped and present: kept", {{"1", "alpha"}}, {{"1", "T1"}}, R"([{"id": "T1", "name": "alpha"}])", {}},
        {"mapped and present under another name: kept", {{"1", "alpha"}}, {{"1", "T1"}},
         R"([{"id": "T1", "name": "renamed"}, {"id": "T2", "name": "alpha"}])", {}},
        {"stale mapping (target gone): dropped, and not matched by name in the same pass", {{"1", "alpha"}},
         {{"1", "T9"}}, R"([{"id": "T1", "name": "alpha"}])", {{"1"}, {}}},
        {"unmapped with a same-named target: linked", {{"1", "alpha"}}, {}, R"([{"id": "T1", "name": "alpha"}])",
         {{}, {{"1", "T1"}}}},
        {"unmapped with none: left unmapped", {{"1", "alpha"}}, {}, R"([{"id": "T2", "name": "beta"}])", {}},
        {"of two same-named targets the last listed wins", {{"1", "alpha"}}, {},
         R"([{"id": "T1", "name": "alpha"}, {"id": "T2", "name": "alpha"}])", {{}, {{"1", "T2"}}}},
        {"names match exactly", {{"1", "Alpha"}, {"2", "beta "}}, {},
         R"([{"id": "T1", "name": "alpha"}, {"id": "T2", "name": "beta"}])", {}},
        {"an empty name matches nothing", {{"1", ""}}, {}, R"([{"id": "T1", "name": ""}, {"id": "T2"}])", {}},
        {"numeric target ids count as their text", {{"1", "alpha"}, {"2", "beta"}}, {{"2", "77"}},
         R"([{"id": 5, "name": "alpha"}, {"id": 77, "name": "gamma"}])", {{}, {{"1", "5"}}}},
        {"of two unmapped items of one name only the first links", {{"1", "alpha"}, {"2", "alpha"}}, {},
         R"([{"id": "T1", "name": "alpha"}])", {{}, {{"1", "T1"}}}},
        {"a target mapped to a later item is not linked to an earlier one", {{"1", "alpha"}, {"2", "alpha"}},
         {{"2", "T1"}}, R"([{"id": "T1", "name": "alpha"}])", {}},
        {"a target held by an item the source no longer lists is not linked", {{"1", "alpha"}}, {{"9", "T1"}},
         R"([{"id": "T1", "name": "alpha"}])", {}},
        {"a stale mapping frees nothing: its target is gone", {{"1", "alpha"}, {"2", "alpha"}}, {{"1", "T9"}},
         R"([{"id": "T1", "name": "alpha"}])", {{"1"}, {{"2", "T1"}}}},
        {"mappings of items the source no longer lists are not touched", {{"1", "alpha"}}, {{"9", "T9"}},
         R"([{"id": "T1", "name": "alpha"}])", {{}, {{"1", "T1"}}}},
        {"several of each, in source order", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}},
         {{"1", "T8"}, {"3", "T9"}, {"4", "T4"}},
         R"([{"id": "T4", "name": "a"}, {"id": "T5", "name": "b"}, {"id": "T6", "name": "c"}])",
         {{"1", "3"}, {{"2", "T5"}}}},
        {"an empty or malformed listing drops every mapping", {{"1", "alpha"}}, {{"1", "T1"}}, R"({"id": "T1"})",
         {{"1"}, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The malformed listing is valid JSON of the wrong shape, an object where the other rows
        // have an array, so parsing succeeds and the index has to cope with it.
        const TargetIndex target(Json::parse(row.target));
        EXPECT_EQ(gravlin::plan_reconcile(row.items, row.mapped, target), row.expected);
    }
}

}  // namespace
