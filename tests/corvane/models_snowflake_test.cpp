/*
 * Pins down the conversion between 64-bit ids and points in time. The tests go from id to time,
 * from time to the smallest id of a millisecond, and then through both, so a changed epoch or
 * shift width shows up in several of them.
 */
#include "corvane/models/snowflake_time.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using namespace std::chrono;

DateTime at_ms(std::int64_t unix_ms) { return DateTime{milliseconds{unix_ms}}; }

TEST(SnowflakeTime, IdsMapToMillisecondsAfterTheEpoch) {
    EXPECT_EQ(snowflake_to_datetime(0), at_ms(CORVANE_EPOCH));
    // 4194304000 is 1000 << 22, so dropping the low 22 bits leaves 1000 ms after the epoch.
    EXPECT_EQ(snowflake_to_datetime(std::uint64_t{4194304000}), at_ms(CORVANE_EPOCH + 1000));
    EXPECT_EQ(snowflake_to_datetime("4194304000"), at_ms(CORVANE_EPOCH + 1000));
    // The lower 22 bits do not count.
    EXPECT_EQ(snowflake_to_datetime(std::uint64_t{4194304000} + 4194303), at_ms(CORVANE_EPOCH + 1000));
    // The largest id must not wrap into the past.
    EXPECT_GT(snowflake_to_datetime(UINT64_MAX), at_ms(CORVANE_EPOCH));
}

TEST(SnowflakeTime, EpochIsNewYear2015) {
    const auto day = floor<days>(snowflake_to_datetime(0));
    EXPECT_EQ(year_month_day{day}, 2015y / January / 1);
    EXPECT_EQ(snowflake_to_datetime(0).time_since_epoch(), day.time_since_epoch());
}

TEST(SnowflakeTime, MalformedTextIsRefused) {
    // The long run of nines is above the 64-bit maximum of about 1.8e19, so overflow must raise
    // the same error as text that is no number.
    for (const char* text : {"", "abc", "-5", "12a", " 12", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)snowflake_to_datetime(text), std::invalid_argument);
    }
}

TEST(SnowflakeTime, TimeToSmallestIdOfThatMillisecond) {
    // 1420070401 s is one second after the epoch, hence 1000 << 22.
    EXPECT_EQ(datetime_to_snowflake(sys_seconds{seconds{1420070401}}), 4194304000);
    EXPECT_EQ(datetime_to_snowflake(at_ms(CORVANE_EPOCH)), 0);
    // Sub-millisecond parts are cut off, not rounded.
    EXPECT_EQ(datetime_to_snowflake(sys_time<microseconds>{microseconds{1420070401000999}}),
              4194304000);
    // No range check: before the epoch the bound is negative.
    EXPECT_EQ(datetime_to_snowflake(at_ms(CORVANE_EPOCH - 1)), -(std::int64_t{1} << 22));
}

TEST(SnowflakeTime, RoundTripClearsOnlyTheLowBits) {
    // 0x2ABCDE fits in the low 22 bits, so it leaves the shifted millisecond count alone and must
    // be lost on the way back.
    const std::uint64_t id = (std::uint64_t{123456789} << 22) | 0x2ABCDE;
    const auto back = datetime_to_snowflake(snowflake_to_datetime(id));
    EXPECT_EQ(static_cast<std::uint64_t>(back), id & ~std::uint64_t{0x3FFFFF});
}

}  // namespace
}  // namespace corvane
