/*
 * Runs a DiscordReader against a sandbox Discord service filled from a JSON seed, and checks
 * validation, listings, message history and the life of the reader's client. The fixture starts
 * the service and exports its environment before a test, and the client factory reads its
 * endpoints from there, so clients must not be made earlier. The factory also remembers the
 * clients it makes, which lets tests see whether one was closed, replaced or reused. Calls on the
 * reader are coroutines that net::run drives to their end, and lookups need a started reader.
 */
#include "src/discord_bot/reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "discord/errors.hpp"
#include "sandbox/discord/service.hpp"

namespace {

using gravlin::DiscordReader;
using net::awaitable;
using Json = nlohmann::ordered_json;

// Must equal the token written out in the seed, or the login fails.
constexpr const char* TOKEN = "reader-test-token";
// Ids of the small server below.
constexpr std::uint64_t GUILD = 900, HIDDEN = 901, CATEGORY = 910, TEXT = 911, VOICE = 912, NEWS = 913, FORUM = 914,
                        EMPTY = 916, STARTED_THREAD = 1002;

// A server with one channel of each kind that matters, a five-message history in "text" whose
// message 1002 started a thread, and a voice channel that has messages of its own.
Json seed() {
    // The forum and channel 915 have no parent, so a filter by category has something to leave
    // out. The voice channel holds a message so that an empty result for it can only come from its
    // kind.
    auto s = Json::parse(R"({
      "bots": [{"token": "reader-test-token", "user": {"id": "700", "username": "reader-bot"}}],
      "guilds": [
        {"id": "900", "name": "Source", "icon": null, "banner": null,
         "roles": [{"id": "920", "name": "Mod", "color": 255, "hoist": true, "mentionable": false}],
         "channels": [
           {"id": "910", "type": 4, "name": "Cat"},
           {"id": "911", "type": 0, "name": "text", "parent_id": "910"},
           {"id": "912", "type": 2, "name": "voice", "parent_id": "910",
            "messages": [{"id": "3001", "author": "700", "content": "voice chat"}]},
           {"id": "913", "type": 5, "name": "news", "parent_id": "910"},
           {"id": "914", "type": 15, "name": "forum"},
           {"id": "915", "type": 0, "name": "loose"},
           {"id": "916", "type": 0, "name": "empty", "parent_id": "910"},
           {"id": "1002", "type": 11, "name": "thread", "parent_id": "911", "starter_message_id": "1002",
            "messages": [{"id": "2001", "author": "700", "content": "in thread"}]}]},
        {"id": "901", "name": "Hidden", "bot_is_member": false}]})");
    // Picks the channel "text" by its position, so a channel inserted before it in the seed would
    // receive the history instead. The key does not exist yet: it is created as null here and
    // becomes an array at the first push_back.
    auto& text = s["guilds"][0]["channels"][1]["messages"];
    for (std::uint64_t id = 1001; id <= 1005; ++id) {
        text.push_back(Json{{"id", std::to_string(id)}, {"author", "700"}, {"content", "text " + std::to_string(id)}});
    }
    return s;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<sandbox::discord::Service>(sandbox::discord::Store::from_seed(seed()));
        service_->start();
        service_->export_env();
    }
    void TearDown() override { service_->stop(); }

    // A reader whose clients are remembered, to check they get closed.
    DiscordReader reader(std::string token = TOKEN, std::string server = "900") {
        // The list shares ownership of the client, so a test can still ask whether it is closed
        // after the reader has let go of it. The factory holds a pointer to the fixture, so a
        // reader must not outlive its test.
        auto factory = [this](discord::Intents intents) {
            auto c = std::make_shared<discord::Client>(intents, discord::Endpoints::from_env());
            clients_.push_back(c);
            return c;
        };
        return DiscordReader(std::move(token), server, factory);
    }

    template <class T>
    static T run(awaitable<T> body) {
        return net::run(std::move(body));
    }

    // Keeps the order of the listing, so comparisons check the order as well as the members.
    static std::vector<std::uint64_t> ids_of(const std::vector<discord::Channel>& channels) {
        std::vector<std::uint64_t> out;
        for (const auto& c : channels) out.push_back(c.id);
        return out;
    }

    static std::vector<std::uint64_t> drain(DiscordReader& r, std::uint64_t channel, std::optional<std::uint64_t> after) {
        // The coroutine reaches its captured references through the lambda object, which lives
        // until the end of this full expression. That is long enough because net::run finishes
        // inside it; storing the coroutine to run later would leave it dangling.
        return net::run([&]() -> awaitable<std::vector<std::uint64_t>> {
            std::vector<std::uint64_t> ids;
            // Only the start is bounded here. The stream reports its end with an empty result,
            // which ends the loop.
            auto stream = co_await r.fetch_message_history(channel, std::nullopt, after);
            while (auto m = co_await stream.next()) ids.push_back(m->id);
            co_return ids;
        }());
    }

    net::ScopedClockSpeed speed_{500.0};
    std::unique_ptr<sandbox::discord::Service> service_;
    std::vector<std::shared_ptr<discord::Client>> clients_;
};

TEST_F(ReaderTest, ServerIdMustBeADecimalInteger) {
    // Plain digits that fit 64 bits are required. A parser such as std::stoull would accept "12a",
    // "-5" and " 900", so these rows guard against a simpler conversion. The last row is numeric
    // but too large.
    for (const char* bad : {"", "abc", "12a", "-5", " 900", "1.5", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DiscordReader(TOKEN, bad), std::invalid_argument);
    }
    // Zero is accepted by the constructor, even as a run of zeros, and it is validation that
    // reports it as no server. The next value is the largest 64-bit number.
    EXPECT_EQ(DiscordReader(TOKEN, "000000000000000000").server_id(), 0u);
    EXPECT_EQ(DiscordReader(TOKEN, "18446744073709551615").server_id(), 18446744073709551615ULL);
}

TEST_F(ReaderTest, BeforeStartListingsAreEmptyAndChannelLookupsFail) {
    auto r = reader();
    EXPECT_FALSE(run(r.get_server_metadata()));
    EXPECT_TRUE(run(r.get_channels()).empty());
    EXPECT_TRUE(run(r.get_categories()).empty());
    EXPECT_TRUE(run(r.get_roles()).empty());
    EXPECT_TRUE(run(r.get_emojis()).empty());
    EXPECT_TRUE(run(r.get_stickers()).empty());
    EXPECT_THROW(run(r.get_channel(TEXT)), discord::DiscordException);
    EXPECT_THROW(run(r.get_first_message(TEXT)), discord::DiscordException);
    // Neither the empty listings nor the failed lookups may reach the service.
    EXPECT_TRUE(service_->requests().empty());
}

// Validation gets a client of its own from the factory and must close it in all four outcomes, or
// a failed check would leave a connection behind.
TEST_F(ReaderTest, ValidateReportsEachOutcomeAndAlwaysClosesItsClient) {
    struct Row {
        const char* name;
        std::string token;
        std::string server;
        bool token_ok;
        std::optional<std::string> bot_name;
        bool server_ok;
        std::optional<std::string> server_name;
    };
    // Token and server are judged separately: a good token still yields the bot's name when the
    // server fails, while a bad token leaves both unconfirmed.
    const std::vector<Row> rows = {
        {"bad token", "wrong", "900", false, std::nullopt, false, std::nullopt},
        {"good token, server id 0", TOKEN, "0", true, "reader-bot", false, std::nullopt},
        {"good token, hidden server", TOKEN, "901", true, "reader-bot", false, std::nullopt},
        {"all good", TOKEN, "900", true, "reader-bot", true, "Source"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the count below would include clients of earlier rows.
        clients_.clear();
        auto r = reader(row.token, row.server);
        auto v = run(r.validate());
        EXPECT_EQ(v.token, row.token_ok);
        EXPECT_EQ(v.bot_name, row.bot_name);
        EXPECT_EQ(v.server, row.server_ok);
        EXPECT_EQ(v.server_name, row.server_name);
        ASSERT_EQ(clients_.size(), 1u);
        EXPECT_TRUE(clients_[0]->is_closed());
        EXPECT_EQ(clients_[0]->intents(), DiscordReader::intents());
        EXPECT_FALSE(r.client());  // the reader's own client is untouched
    }
}

TEST_F(ReaderTest, IntentsAreTheDefaultsPlusMembersContentAndServers) {
    using discord::Intents;
    // Discord treats member and message content intents as privileged and leaves them out of the
    // defaults, so they have to be asked for by name. Presences are privileged too and are not
    // requested.
    auto i = DiscordReader::intents();
    EXPECT_TRUE(i.has(Intents::GUILD_MEMBERS | Intents::MESSAGE_CONTENT | Intents::GUILDS));
    EXPECT_TRUE(i.has(Intents::default_intents().value));
    EXPECT_FALSE(i.has(Intents::GUILD_PRESENCES));
}

TEST_F(ReaderTest, StartFailuresPassToTheCaller) {
    auto bad_token = reader("wrong");
    EXPECT_THROW(run(bad_token.start()), discord::LoginFailure);
    auto hidden = reader(TOKEN, "901");
    EXPECT_THROW(run(hidden.start()), discord::Forbidden);
    // A failed start must not leave a server behind, since listings would then look as if the
    // reader had started.
    EXPECT_FALSE(hidden.guild());
}

TEST_F(ReaderTest, ListingsAndFilters) {
    auto r = reader();
    run(r.start());
    auto meta = run(r.get_server_metadata());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "Source");
    EXPECT_EQ(meta->id, "900");
    EXPECT_FALSE(meta->icon_url);
    EXPECT_FALSE(meta->banner_url);

    EXPECT_EQ(ids_of(run(r.get_categories())), (std::vector<std::uint64_t>{CATEGORY}));
    // Every non-category kind, threads not listed by the server.
    EXPECT_EQ(ids_of(run(r.get_channels())), (std::vector<std::uint64_t>{TEXT, VOICE, NEWS, FORUM, 915, EMPTY}));
    // The forum and 915 drop out because they have no parent. The thread's parent is a text
    // channel, so it would not belong to the category either.
    EXPECT_EQ(ids_of(run(r.get_channels(CATEGORY))), (std::vector<std::uint64_t>{TEXT, VOICE, NEWS, EMPTY}));
    EXPECT_EQ(ids_of(run(r.get_channels(0))).size(), 6u);  // zero means no filter

    auto roles = run(r.get_roles());
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].name, "Mod");
    EXPECT_EQ(roles[0].color, 255);
}

// The kind of channel decides before its content does: the voice channel has message 3001 and
// still gives no first message. An empty text channel gives an absent result, not an error.
TEST_F(ReaderTest, FirstMessageOnlyForTextChannelsAndThreads) {
    auto r = reader();
    run(r.start());
    struct Row {
        const char* name;
        std::uint64_t channel;
        std::optional<std::uint64_t> first;
    };
    for (const auto& row : {Row{"text", TEXT, 1001}, Row{"thread", STARTED_THREAD, 2001}, Row{"empty text", EMPTY, std::nullopt},
                            Row{"voice with messages", VOICE, std::nullopt}, Row{"forum", FORUM, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        auto m = run(r.get_first_message(row.channel));
        EXPECT_EQ(m ? std::optional<std::uint64_t>(m->id) : std::nullopt, row.first);
    }
}

// The start id itself is left out: after 1002 the first message is 1003, and after the last one,
// 1005, nothing remains. Zero means the same as no start. A voice channel gives an empty stream
// and does not throw.
TEST_F(ReaderTest, HistoryIsOldestFirstAfterAnExclusiveStart) {
    auto r = reader();
    run(r.start());
    EXPECT_EQ(drain(r, TEXT, std::nullopt), (std::vector<std::uint64_t>{1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(drain(r, TEXT, 0), (std::vector<std::uint64_t>{1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(drain(r, TEXT, 1002), (std::vector<std::uint64_t>{1003, 1004, 1005}));
    EXPECT_EQ(drain(r, TEXT, 1005), (std::vector<std::uint64_t>{}));
    EXPECT_EQ(drain(r, STARTED_THREAD, std::nullopt), (std::vector<std::uint64_t>{2001}));
    EXPECT_EQ(drain(r, VOICE, std::nullopt), (std::vector<std::uint64_t>{}));
    // The message that started the thread carries it.
    auto starter = run(r.get_message(TEXT, 1002));
    ASSERT_TRUE(starter && starter->thread);
    EXPECT_EQ(starter->thread->id, STARTED_THREAD);
}

// A forum gives an absent message even for an id that exists in another channel, whereas an
// unknown id in a text channel throws. Callers have to handle both.
TEST_F(ReaderTest, GetMessageAbsentForForumsAndFailsForUnknownIds) {
    auto r = reader();
    run(r.start());
    EXPECT_FALSE(run(r.get_message(FORUM, 1001)));
    EXPECT_THROW(run(r.get_message(TEXT, 4242)), discord::NotFound);
    EXPECT_THROW(run(r.get_channel(4242)), discord::NotFound);
}

// The server data outlives the client: after a close the metadata can still be read, but a channel
// lookup needs a live client and throws.
TEST_F(ReaderTest, CloseKeepsTheServerAndStartMakesAFreshClient) {
    auto r = reader();
    run(r.start());
    auto first = r.client();
    run(r.close());
    EXPECT_TRUE(first->is_closed());
    EXPECT_TRUE(r.guild());
    EXPECT_TRUE(run(r.get_server_metadata()));
    EXPECT_THROW(run(r.get_channel(TEXT)), discord::ClientClosed);
    run(r.start());
    EXPECT_NE(r.client(), first);
    EXPECT_FALSE(r.client()->is_closed());
    run(r.start());  // an open client is reused
    // Three starts made two clients: one at first, one after the close, and none for the start on
    // an open client.
    EXPECT_EQ(clients_.size(), 2u);
}

}  // namespace
