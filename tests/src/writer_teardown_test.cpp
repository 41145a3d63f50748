// The writer's teardown against the stand-in Corvane service: what is deleted, in which order,
// what is protected, and how single failures and failed listings are reported.
#include "src/corvane_bot/writer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/stand_ins.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::CorvaneWriter;
using net::awaitable;
using Json = nlohmann::ordered_json;
using namespace testing_support;

// One recorded call of a progress callback. The defaulted equality compares name, count and total,
// so a test can check a whole sequence of calls in a single EXPECT_EQ.
struct Report {
    std::string name;
    int count;
    int total;
    bool operator==(const Report&) const = default;
};

// Lets gtest print a mismatch as "(a1, 1/6)" instead of raw bytes. It is found by
// argument-dependent lookup, so it must stay in the namespace of Report.
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.name << ", " << r.count << "/" << r.total << ")";
}

// Two categories with two channels each, three overwrites on "a1", a banner but no icon, a
// managed role and two ordinary ones beside @everyone, two emojis and a sticker.
sandbox::corvane::Seed crowded_target() {
    // The categories stand first here, while the deletion test expects a1, a2, b1, b2, A, B, so
    // seed order alone cannot produce that result. Parents and roles are referred to by name,
    // hence "Mods" and "Guests" must match the role list below.
    auto seed = target_with(Json::parse(R"([
        {"name": "A", "type": 4}, {"name": "B", "type": 4},
        {"name": "a1", "type": 0, "parent": "A", "permission_overwrites": [
            {"type": 0, "role": "@everyone", "allow": "0", "deny": "1024"},
            {"type": 0, "role": "Mods", "allow": "1024", "deny": "0"},
            {"type": 0, "role": "Guests", "allow": "0", "deny": "2048"}]},
        {"name": "a2", "type": 0, "parent": "A"},
        {"name": "b1", "type": 0, "parent": "B"}, {"name": "b2", "type": 2, "parent": "B"}])"));
    Json& g = seed.data["guilds"][0];
    g["banner"] = "b4nner";
    g["roles"] = Json::parse(R"([{"name": "writer-bot", "managed": true}, {"name": "Mods"}, {"name": "Guests"}])");
    g["emojis"] = Json::parse(R"([{"name": "one"}, {"name": "two"}])");
    g["stickers"] = Json::parse(R"([{"name": "anchor"}])");
    return seed;
}

// Members are built in declaration order and destroyed in reverse. The console binds the two
// streams and the writer takes the console, so the service, the streams and the console must stay
// declared above the writer.
class TeardownTest : public ::testing::Test {
protected:
    TeardownTest() : services_(small_source(), crowded_target()) {}

    // Runs `op` on a started writer.
    template <class F>
    void with_writer(F op) {
        // A co_await is not allowed inside a catch handler, so an exception from `op` is stored,
        // the writer is closed, and only then is the exception rethrown. An EXPECT_THROW around
        // with_writer therefore still sees the failure, and the same writer can be started again
        // by a later call.
        auto body = [&]() -> awaitable<void> {
            co_await writer_.start();
            std::exception_ptr failure;
            try {
                co_await op(writer_);
            } catch (...) {
                failure = std::current_exception();
            }
            co_await writer_.close();
            if (failure) std::rethrow_exception(failure);
        };
        net::run(body());
    }

    CorvaneWriter::DeletionProgress recorder() {
        // The name is taken by value, so the coroutine frame owns it and can move it into the
        // report. Reports gather in the fixture and are not cleared between runs.
        return [this](std::string name, int count, int total) -> awaitable<void> {
            reports_.push_back({std::move(name), count, total});
            co_return;
        };
    }

    std::size_t requests(const std::string& method, const std::string& route) {
        return services_.corvane().requests().matching(method, route).size();
    }

    std::string printed() const { return out_.str(); }

    StandIns services_;
    std::istringstream in_;
    std::ostringstream out_;
    gravlin::ui::Console console_{in_, out_};
    CorvaneWriter writer_{CORVANE_TOKEN, COMMUNITY_ID, console_};
    std::vector<Report> reports_;
};

TEST_F(TeardownTest, ChannelsGoBeforeTheirCategories) {
    int deleted = 0;
    auto progress = recorder();
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { deleted = co_await w.delete_all_channels(progress); });
    EXPECT_EQ(deleted, 6);
    // Channels and categories share one count, so the categories finish the sequence as 5/6 and
    // 6/6 rather than starting again at 1/2.
    EXPECT_EQ(reports_, (std::vector<Report>{{"a1", 1, 6}, {"a2", 2, 6}, {"b1", 3, 6}, {"b2", 4, 6}, {"A", 5, 6},
                                             {"B", 6, 6}}));
    EXPECT_TRUE(services_.target_channels().empty());
}

TEST_F(TeardownTest, OneFailedDeletionIsPrintedAndTheRestGoOn) {
    // Five deletable objects: the two categories, emptied first, make it five channels.
    services_.corvane().store().remove_channel(services_.target_channel("b2")["id"]);
    // With b2 gone the deletions run a1, a2, b1, A, B, so refusing the second request hits a2.
    services_.corvane().faults().fail({1, "DELETE", "/channels/{channel_id}", 2}, 403);
    int deleted = 0;
    auto progress = recorder();
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { deleted = co_await w.delete_all_channels(progress); });
    EXPECT_EQ(deleted, 4);
    ASSERT_EQ(reports_.size(), 4u);
    // The count advances only on success, while the total keeps the refused channel: a1 is 1/5, a2
    // reports nothing, b1 is 2/5, A is 3/5 and B ends at 4/5.
    EXPECT_EQ(reports_.back(), (Report{"B", 4, 5}));
    EXPECT_NE(printed().find("Failed to delete channel a2: "), std::string::npos) << printed();
}

TEST_F(TeardownTest, ManagedRolesAndEveryoneAreNeverTouched) {
    int deleted = 0;
    auto progress = recorder();
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { deleted = co_await w.delete_all_roles(progress); });
    EXPECT_EQ(deleted, 2);
    // The total is 2, not 4: the managed role and @everyone are left out before counting, not
    // skipped along the way.
    EXPECT_EQ(reports_, (std::vector<Report>{{"Mods", 1, 2}, {"Guests", 2, 2}}));
    std::vector<std::string> left;
    for (const auto& r : services_.corvane().roles(COMMUNITY_ID)) left.push_back(r["name"]);
    EXPECT_EQ(left, (std::vector<std::string>{"@everyone", "writer-bot"}));
}

TEST_F(TeardownTest, OnlyTheImageThatIsSetIsClearedWithAnExplicitNull) {
    CorvaneWriter::LogoBannerRemoval result;
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { result = co_await w.remove_community_logo_and_banner(); });
    EXPECT_EQ(result.icon, "SKIP");
    EXPECT_EQ(result.banner, "REMOVED");
    const auto updates = services_.corvane().requests().matching("PATCH", "/guilds/{guild_id}");
    ASSERT_EQ(updates.size(), 1u);
    // Comparing the whole body also proves that no "icon" key was sent for the image that was not
    // set.
    EXPECT_EQ(Json::parse(updates[0].body), (Json{{"banner", nullptr}}));
    EXPECT_TRUE(services_.corvane().guild(COMMUNITY_ID)->at("banner").is_null());
}

TEST_F(TeardownTest, AFailedOverwriteDeletionIsSilentAndTheChannelStillCounts) {
    // Refuses the second of the three overwrites on a1. The three DELETE requests counted below
    // show that the third is still sent and the refused one is not repeated.
    services_.corvane().faults().fail({1, "DELETE", "/channels/{channel_id}/permissions/{overwrite_id}", 2}, 403);
    int processed = 0;
    auto progress = recorder();
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { processed = co_await w.reset_channel_permissions(progress); });
    // The result counts channels, not overwrites: the five channels without any overwrite count as
    // well.
    EXPECT_EQ(processed, 6);
    EXPECT_EQ(reports_.size(), 6u);
    EXPECT_EQ(requests("DELETE", "/channels/{channel_id}/permissions/{overwrite_id}"), 3u);
    EXPECT_EQ(services_.target_channel("a1")["permission_overwrites"].size(), 1u) << "the failed one stays";
    EXPECT_EQ(printed(), "");
}

TEST_F(TeardownTest, AFailedEmojiListingSkipsOnlyTheEmojis) {
    // The fault is used up by one listing, so the second run further down gets its emojis
    // normally.
    services_.corvane().faults().fail({1, "GET", "/guilds/{guild_id}/emojis"}, 403);
    CorvaneWriter::AssetDeletions deleted;
    std::vector<std::string> seen;
    CorvaneWriter::KindDeletionProgress progress = [&](std::string name, std::string kind, int count,
                                                        int total) -> awaitable<void> {
        seen.push_back(kind + " " + name + " " + std::to_string(count) + "/" + std::to_string(total));
        co_return;
    };
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { deleted = co_await w.delete_all_emojis_and_stickers(progress); });
    EXPECT_EQ(deleted.emojis, 0);
    EXPECT_EQ(deleted.stickers, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"Sticker anchor 1/1"}));
    EXPECT_TRUE(printed().starts_with("Failed to fetch emojis: ")) << printed();
    EXPECT_EQ(services_.corvane().emojis(COMMUNITY_ID).size(), 2u);

    // Both kinds when nothing fails, each counted on its own.
    seen.clear();
    // The sticker already went in the first run, so this one finds 0 stickers and the two emojis
    // that were skipped before.
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { deleted = co_await w.delete_all_emojis_and_stickers(progress); });
    EXPECT_EQ(deleted.emojis, 2);
    EXPECT_EQ(deleted.stickers, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"Emoji one 1/2", "Emoji two 2/2"}));
}

TEST_F(TeardownTest, AFailedChannelListingDeletesNothing) {
    services_.corvane().faults().fail({1, "GET", "/guilds/{guild_id}/channels"}, 403);
    // The listing error leaves `op`, waits in with_writer until the writer is closed, and is then
    // rethrown to this assertion.
    EXPECT_THROW(with_writer([](CorvaneWriter& w) -> awaitable<void> { (void)co_await w.delete_all_channels(); }),
                 std::exception);
    EXPECT_EQ(services_.target_channels().size(), 6u);
}

}  // namespace
