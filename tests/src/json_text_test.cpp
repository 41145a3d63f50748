#include "src/json_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// An id the service answers with goes into the state file and later into request paths: only
// plain decimal digits within 64 bits are taken as one.
TEST(DecimalId, TakesOnlyDecimalIdsWithin64Bits) {
    struct Row {
        const char* name;
        Json value;
        std::optional<std::string> id;
    };
    const std::vector<Row> rows{
        {"digits as text", "123456789012345678", "123456789012345678"},
        {"unsigned number", 42u, "42"},
        {"largest 64-bit id", "18446744073709551615", "18446744073709551615"},
        {"past 64 bits", "18446744073709551616", std::nullopt},
        {"empty text", "", std::nullopt},
        {"letters", "12a", std::nullopt},
        {"a path in disguise", "1/../2", std::nullopt},
        {"blank inside", "1 2", std::nullopt},
        {"sign", "+12", std::nullopt},
        {"negative number", -5, std::nullopt},
        {"fraction", 1.5, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"object", Json::object(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gravlin::decimal_id(row.value), row.id);
    }
}

}  // namespace
