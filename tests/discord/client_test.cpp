#include "discord/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "discord/errors.hpp"
#include "discord/support/sample_server.hpp"
#include "net/wait_limit.hpp"

namespace {

using discord::Client;
using net::awaitable;
using testing_discord::SampleServer;
using testing_discord::TOKEN;

class ClientTest : public SampleServer {
protected:
    // Runs `body` with a logged-in client.
    template <class F>
    void with_client(F body, discord::HttpSettings settings = {}) {
        // Each call makes and logs in a new client, so what one client learned about rate limits
        // does not carry over from one table row to the next.
        auto client = make_client(std::move(settings));
        // The coroutine reaches body and client through the lambda's captures. The lambda is a
        // temporary that lives until net::run returns, so those captures stay valid across each
        // suspension.
        net::run([&]() -> awaitable<void> {
            co_await client->login(TOKEN);
            co_await body(*client);
        }());
    }

    // Image and attachment downloads are recorded with an empty route, so they are left out of
    // this count.
    std::size_t api_requests() const {
        return static_cast<std::size_t>(std::count_if(service_->requests().begin(), service_->requests().end(),
                                                      [](const auto& r) { return !r.route.empty(); }));
    }
};

TEST_F(ClientTest, LoginKnowsTheBotAndSendsBotAuthorizationAndUserAgent) {
    auto client = make_client();
    net::run(client->login(TOKEN));
    ASSERT_TRUE(client->user());
    EXPECT_EQ(client->user()->name, "gravlin-reader");
    // Login costs exactly one request, the fetch of the bot's own user, which both tests the token
    // and fills in user().
    ASSERT_EQ(service_->requests().size(), 1u);
    EXPECT_EQ(service_->requests()[0].route, "GET /users/@me");
    EXPECT_EQ(service_->requests()[0].authorization, std::string("Bot ") + TOKEN);
    auto ua = client->http().rate_limiter().bucket_of(discord::Route{"GET", "/users/@me", {}});
    EXPECT_TRUE(ua.has_value());  // the stand-in's bucket header was taken in
}

TEST_F(ClientTest, RefusedTokenFailsLoginAndIsNeverSentAgain) {
    auto client = make_client();
    try {
        net::run(client->login("not-a-token"));
        FAIL() << "login succeeded";
    } catch (const discord::LoginFailure& e) {
        EXPECT_STREQ(e.what(), "Improper token has been passed.");
    }
    // Neither this fetch nor the second login reaches the service: after the first refusal the
    // count below stays at 1.
    EXPECT_THROW(net::run(client->fetch_guild(guild_id())), discord::DiscordException);
    EXPECT_THROW(net::run(client->login("not-a-token")), discord::LoginFailure);
    EXPECT_EQ(api_requests(), 1u);
    // The token never reaches a log line.
    for (const auto& line : sink_->lines) EXPECT_EQ(line.message.find("not-a-token"), std::string::npos) << line.message;
}

TEST_F(ClientTest, ErrorRepliesBecomeTypedErrorsWithDiscordsCode) {
    with_client([&](Client& c) -> awaitable<void> {
        try {
            co_await c.fetch_guild(hidden_guild_id());
            // ADD_FAILURE is used inside coroutines because FAIL contains a plain return, which a
            // coroutine cannot have.
            ADD_FAILURE() << "hidden server was fetched";
        } catch (const discord::Forbidden& e) {
            EXPECT_EQ(e.status(), 403);
            EXPECT_EQ(e.code(), 50001);
            // The text joins the HTTP status and its reason with the code and the message from the
            // body of the error reply.
            EXPECT_STREQ(e.what(), "403 Forbidden (error code: 50001): Missing Access");
        }
        try {
            co_await c.fetch_channel(12345);
            ADD_FAILURE() << "unknown channel was fetched";
        } catch (const discord::NotFound& e) {
            EXPECT_EQ(e.code(), 10003);
            EXPECT_EQ(e.text(), "Unknown Channel");
        }
        try {
            co_await c.fetch_message(channel_id("general"), 1);
            ADD_FAILURE() << "unknown message was fetched";
        } catch (const discord::NotFound& e) {
            EXPECT_EQ(e.code(), 10008);
        }
    });
}

TEST_F(ClientTest, ListsServerObjectsInDeliveredOrder) {
    with_client([&](Client& c) -> awaitable<void> {
        auto guild = co_await c.fetch_guild(guild_id());
        EXPECT_EQ(guild.name, "Gravlin Test Server");
        auto channels = co_await c.fetch_channels(guild_id());
        std::vector<std::string> names;
        for (const auto& ch : channels) names.push_back(ch.name);
        EXPECT_EQ(names, (std::vector<std::string>{"General Stuff", "general", "Lounge", "Projects", "announcements",
                                                   "ideas", "Town Hall", "no-category", "gallery", "staff-room",
                                                   "bot-feed", "support", "mentions", "notices"}));
        auto roles = co_await c.fetch_roles(guild_id());
        // The size check has to end the coroutine when it fails, because the next line reads an
        // element that might not exist.
        CO_ASSERT_TRUE(roles.size() == 3u);
        EXPECT_TRUE(roles[0].is_default);
        auto emojis = co_await c.fetch_emojis(guild_id());
        CO_ASSERT_TRUE(emojis.size() == 2u);
        EXPECT_TRUE(emojis[1].animated);
        auto stickers = co_await c.fetch_stickers(guild_id());
        EXPECT_EQ(stickers.size(), 4u);
    });
}

// 250 messages after the seed's: pages of 100, 100 and 50 from a start inside the first page.
TEST_F(ClientTest, HistoryWalksPagesOldestFirstStrictlyAfterTheStart) {
    auto channel = channel_id("no-category");
    const std::uint64_t first = 5'000'000'000'000'000'000ULL;
    add_messages(channel, first, 250);
    std::vector<std::uint64_t> ids;
    with_client([&](Client& c) -> awaitable<void> {
        // The start is exclusive: the added ids run from first to first + 249, and starting after
        // first + 9 leaves first + 10 to first + 249, which is 240 messages.
        auto stream = c.history(channel, first + 9);
        while (auto m = co_await stream.next()) ids.push_back(m->id);
    });
    ASSERT_EQ(ids.size(), 240u);
    EXPECT_EQ(ids.front(), first + 10);
    EXPECT_EQ(ids.back(), first + 249);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    std::vector<std::string> targets;
    for (const auto& r : service_->requests()) {
        if (r.route == "GET /channels/{channel_id}/messages") targets.push_back(r.target);
    }
    // The third page is short (40), which ends the walk without asking for a fourth.
    ASSERT_EQ(targets.size(), 3u);
    // Each page starts after the last id of the one before: page one ends at first + 109, the
    // hundredth id after first + 9.
    EXPECT_NE(targets[1].find("after=" + std::to_string(first + 109)), std::string::npos) << targets[1];
    EXPECT_NE(targets[2].find("limit=100"), std::string::npos);
}

TEST_F(ClientTest, HistoryHonoursALimitAndAFullLastPage) {
    auto channel = channel_id("no-category");
    const std::uint64_t first = 5'000'000'000'000'000'000ULL;
    add_messages(channel, first, 200);
    struct Row {
        const char* name;
        std::optional<std::size_t> limit;
        std::size_t expected;
        std::size_t pages;
    };
    // 200 messages fill two pages, and a full page does not show that it is the last, so a third,
    // empty one is fetched. A limit of 150 ends inside the second page, a limit of 0 sends
    // nothing, and nullopt means no limit.
    const std::vector<Row> rows = {
        {"exactly two full pages, then an empty one", std::nullopt, 200, 3},
        {"limit inside a page", 30, 30, 1},
        {"limit across a page boundary", 150, 150, 2},
        {"limit zero", 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service_->clear_requests();
        std::vector<std::uint64_t> ids;
        with_client([&](Client& c) -> awaitable<void> {
            auto stream = c.history(channel, 0, row.limit);
            while (auto m = co_await stream.next()) ids.push_back(m->id);
        });
        EXPECT_EQ(ids.size(), row.expected);
        if (!ids.empty()) {
            EXPECT_EQ(ids.front(), first);
        }
        EXPECT_EQ(api_requests(), row.pages + 1);  // + the login
    }
}

TEST_F(ClientTest, RateLimitedRequestIsRetriedAfterTheWaitAndLogged) {
    // The fields are the route, the status, the retry time in seconds, the global flag, the
    // banned-address flag and how many requests are hit. With one hit, the retry gets the real
    // reply.
    service_->inject({"GET /guilds/{guild_id}", 429, 1.5, false, false, 1});
    auto start = net::Clock::now();
    with_client([&](Client& c) -> awaitable<void> {
        auto g = co_await c.fetch_guild(guild_id());
        EXPECT_EQ(g.name, "Gravlin Test Server");
    });
    EXPECT_GE(net::seconds_between(start, net::Clock::now()), 1.5);
    auto warning = std::find_if(sink_->lines.begin(), sink_->lines.end(),
                                [](const auto& l) { return l.level == net::log::Level::WARNING; });
    // This check must end the test when it fails, since the lines below dereference the iterator.
    ASSERT_NE(warning, sink_->lines.end());
    EXPECT_EQ(warning->logger.rfind("discord", 0), 0u);
    EXPECT_EQ(warning->message, "Rate limited on GET /guilds/{guild_id}, retry in 1.50s");
    // What the console's notice looks for.
    std::string lower = warning->message;
    // tolower is undefined for negative values other than EOF, so the characters pass as unsigned
    // char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // match holds iterators into lower, so lower must stay alive and unchanged while match is
    // read.
    std::smatch match;
    EXPECT_NE(lower.find("rate limit"), std::string::npos);
    EXPECT_NE(lower.find("retry"), std::string::npos);
    // In 'retry in 1.50s' the group catches '1.50' and the 's' ends the match, so rewording the
    // warning can break the notice too.
    ASSERT_TRUE(std::regex_search(lower, match, std::regex(R"(in ([\d.]+)\s*(?:seconds?|s))")));
    EXPECT_EQ(match[1], "1.50");
}

TEST_F(ClientTest, GlobalRateLimitHoldsOtherRoutesToo) {
    service_->inject({"GET /guilds/{guild_id}", 429, 2.0, true, false, 1});
    auto start = net::Clock::now();
    with_client([&](Client& c) -> awaitable<void> {
        co_await c.fetch_guild(guild_id());
    });
    EXPECT_GE(net::seconds_between(start, net::Clock::now()), 2.0);
    // The wording is what shows that the limit was taken as global; the elapsed time alone would
    // look the same for a limit on one route.
    auto globally = std::any_of(sink_->lines.begin(), sink_->lines.end(), [](const auto& l) {
        return l.message.find("Globally rate limited") != std::string::npos;
    });
    EXPECT_TRUE(globally);
}

TEST_F(ClientTest, UsedUpBucketIsWaitedOutBeforeSending) {
    // A stand-in that allows 2 requests per 5 s per bucket: the third request waits for the
    // window instead of drawing a 429.
    service_->stop();
    // The running service is replaced before a client exists, since with_client makes its client
    // afterwards.
    sandbox::discord::Options strict;
    strict.bucket_limit = 2;
    strict.bucket_window_seconds = 5.0;
    service_ = sandbox::discord::Service::from_seed_file(std::string(GRAVLIN_SOURCE_DIR) +
                                                             "/sandbox/seeds/discord_sample.json",
                                                         strict);
    service_->start();
    auto start = net::Clock::now();
    with_client([&](Client& c) -> awaitable<void> {
        for (int i = 0; i < 3; ++i) co_await c.fetch_channel(channel_id("general"));
    });
    // The first two fetches go out at once and the third waits for the 5 s window to end; 4.0
    // leaves a margin for the part of the window already gone.
    EXPECT_GE(net::seconds_between(start, net::Clock::now()), 4.0);
    // A 429 is logged as a WARNING, so none here means the client held the request back by its own
    // count.
    for (const auto& l : sink_->lines) EXPECT_NE(l.level, net::log::Level::WARNING) << l.message;
}

TEST_F(ClientTest, BannedAddressFailsAtOnceWithoutRetrying) {
    // The fault would hit 100 requests, so a client that retried would show up in the count below.
    service_->inject({"GET /guilds/{guild_id}", 429, 0, false, true, 100});
    with_client([&](Client& c) -> awaitable<void> {
        try {
            co_await c.fetch_guild(guild_id());
            ADD_FAILURE() << "no failure";
        } catch (const discord::TemporarilyBanned& e) {
            EXPECT_NE(std::string(e.what()).find("temporarily banned"), std::string::npos);
        }
    });
    EXPECT_EQ(api_requests(), 2u);  // login + the one refused request
}

TEST_F(ClientTest, ServerErrorsAreRetriedWithBackOffUpToTheAttemptLimit) {
    struct Row {
        const char* name;
        int failures;
        bool succeeds;
    };
    for (const auto& row : {Row{"two 502s then success", 2, true}, Row{"five 503s: give up", 5, false}}) {
        SCOPED_TRACE(row.name);
        service_->clear_requests();
        service_->inject({"GET /channels/{channel_id}", row.failures == 2 ? 502 : 503, 0, false, false, row.failures});
        with_client([&](Client& c) -> awaitable<void> {
            try {
                co_await c.fetch_channel(channel_id("general"));
                EXPECT_TRUE(row.succeeds);
            } catch (const discord::DiscordServerError& e) {
                EXPECT_FALSE(row.succeeds);
                EXPECT_EQ(e.status(), 503);
            }
        });
        // One login plus the attempts: two failures and a success make 3, so the total is 4. Five
        // failures use up the limit of 5 attempts, so the total is 6 and no sixth attempt is made.
        EXPECT_EQ(api_requests(), 1u + std::min(row.failures + 1, 5));
    }
}

TEST_F(ClientTest, DownloadsImagesFromTheirHosts) {
    with_client([&](Client& c) -> awaitable<void> {
        auto guild = co_await c.fetch_guild(guild_id());
        CO_ASSERT_TRUE(guild.icon);
        auto icon = co_await c.read(guild.icon->url);
        // A PNG file starts with the byte 0x89, so the letters are found from offset 1.
        EXPECT_EQ(icon.substr(1, 3), "PNG");
        auto emojis = co_await c.fetch_emojis(guild_id());
        EXPECT_EQ((co_await c.read(emojis[1].url)).substr(0, 6), "GIF89a");  // animated
        for (const auto& s : co_await c.fetch_stickers(guild_id())) {
            SCOPED_TRACE(s.name);
            // Lottie stickers are JSON animations, not images, so read_sticker refuses them and
            // the loop goes on with the next.
            if (s.format_type == discord::StickerFormat::LOTTIE) {
                try {
                    co_await c.read_sticker(s);
                    ADD_FAILURE() << "a Lottie sticker was downloaded";
                } catch (const discord::DiscordException& e) {
                    EXPECT_NE(std::string(e.what()).find("Lottie"), std::string::npos);
                }
                continue;
            }
            EXPECT_FALSE((co_await c.read_sticker(s)).empty());
        }
    });
    // Downloads carry no credentials.
    for (const auto& r : service_->requests()) {
        if (r.route.empty()) {
            EXPECT_EQ(r.authorization, "") << r.target;
        }
    }
}

TEST_F(ClientTest, AttachmentsDownloadWhileTheirSignedUrlIsValid) {
    with_client([&](Client& c) -> awaitable<void> {
        auto page = co_await c.fetch_messages_after(channel_id("general"), 0, 100);
        auto with_file = std::find_if(page.begin(), page.end(), [](const auto& m) { return !m.attachments.empty(); });
        CO_ASSERT_TRUE(with_file != page.end());
        std::string notes;
        for (const auto& m : page) {
            for (const auto& a : m.attachments) {
                if (a.filename == "notes.txt") notes = co_await c.read(a.url);
            }
        }
        EXPECT_EQ(notes, "line one\nline two\n");
        auto tampered = with_file->attachments[0].url;
        // Four characters of the signature in the hm parameter are overwritten and the rest of the
        // URL stays the same, so the NotFound comes from the signature alone.
        tampered.replace(tampered.find("hm=") + 3, 4, "0000");
        EXPECT_THROW(co_await c.read(tampered), discord::NotFound);
    });
}

TEST_F(ClientTest, ClosedClientRefusesWork) {
    auto client = make_client();
    net::run(client->login(TOKEN));
    client->close();
    EXPECT_TRUE(client->is_closed());
    // The login had succeeded, so this error is about the closed state and not about the token.
    EXPECT_THROW(net::run(client->fetch_guild(guild_id())), discord::ClientClosed);
}

// Matches anywhere in the message, so callers can pass just the start of a line and leave out the
// reason that follows the id.
bool logged(const std::vector<testing_discord::CapturingSink::Line>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.message.find(text) != std::string::npos; });
}

// One element Discord sends that cannot be read costs that element, logged with its id, never
// the whole list; a sticker whose format is null is one sticker without an image.
TEST_F(ClientTest, AnUnreadableElementIsLeftOutOfItsListAndLogged) {
    using sandbox::discord::Json;
    auto* guild = service_->store().guild(guild_id());
    guild->stickers.push_back(Json::parse(R"({"id": "960", "name": "mystery", "format_type": null})"));
    // A number where the name text belongs spoils sticker 961, while the null format_type above
    // leaves 960 readable.
    guild->stickers.push_back(Json::parse(R"({"id": "961", "name": 5, "format_type": 1})"));
    // The word in color is what spoils role 970: role 971 has a null name as well, and its nulls
    // read as an empty name and colour 0.
    guild->roles.push_back(Json::parse(R"({"id": "970", "name": null, "color": "red", "permissions": "0"})"));
    guild->roles.push_back(Json::parse(R"({"id": "971", "name": null, "color": null, "permissions": "0"})"));
    // The id is not decimal, so the emoji is dropped; the log line still quotes the id as it was
    // sent.
    guild->emojis.push_back(Json::parse(R"({"id": "9a", "name": "odd"})"));
    with_client([&](Client& c) -> awaitable<void> {
        std::vector<discord::Sticker> stickers;
        stickers = co_await c.fetch_stickers(guild_id());
        EXPECT_EQ(stickers.size(), 4u + 1u);
        auto mystery = std::find_if(stickers.begin(), stickers.end(), [](const auto& s) { return s.id == 960; });
        CO_ASSERT_TRUE(mystery != stickers.end());
        try {
            co_await c.read_sticker(*mystery);
            ADD_FAILURE() << "a sticker of no known format was downloaded";
        } catch (const discord::DiscordException& e) {
            EXPECT_STREQ(e.what(), "Sticker mystery (960) has a format this tool does not support and has no image "
                                   "to download");
        }
        std::vector<discord::Role> roles;
        roles = co_await c.fetch_roles(guild_id());
        EXPECT_EQ(roles.size(), 3u + 1u);
        auto nameless = std::find_if(roles.begin(), roles.end(), [](const auto& r) { return r.id == 971; });
        CO_ASSERT_TRUE(nameless != roles.end());
        EXPECT_EQ(nameless->name, "");
        EXPECT_EQ(nameless->color, 0);
        std::vector<discord::Emoji> emojis;
        emojis = co_await c.fetch_emojis(guild_id());
        EXPECT_EQ(emojis.size(), 2u);
    });
    EXPECT_TRUE(logged(sink_->lines, "Left out sticker 961 of the list Discord sent, it cannot be read: "));
    EXPECT_TRUE(logged(sink_->lines, "Left out role 970 of the list Discord sent, it cannot be read: "));
    EXPECT_TRUE(logged(sink_->lines, "Left out emoji 9a of the list Discord sent, it cannot be read: "));
    EXPECT_FALSE(logged(sink_->lines, "Left out sticker 960"));
}

// A message that cannot be read is left out of the history; the walk goes on past it, also
// when it fills a page up to the page size.
TEST_F(ClientTest, HistoryGoesOnPastAnUnreadableMessage) {
    auto channel = channel_id("no-category");
    const std::uint64_t first = 5'000'000'000'000'000'000ULL;
    add_messages(channel, first, 250);
    // The author record is what makes a message unreadable: bot holds text where a boolean
    // belongs, and both messages chosen below refer to this user.
    service_->store().users[42] = sandbox::discord::Json{{"username", "odd"}, {"bot", "maybe"}};
    for (auto& m : service_->store().channel(channel)->messages) {
        // Message first + 5 leaves the first page of 100 with 99 readable entries. If the walk
        // counted those instead of what was delivered, the page would look short and end it too
        // early. Message first + 100 opens the second page.
        if (m.id == first + 5 || m.id == first + 100) m.author_id = 42;
    }
    std::vector<std::uint64_t> ids;
    with_client([&](Client& c) -> awaitable<void> {
        auto stream = c.history(channel, first - 1);
        while (auto m = co_await stream.next()) ids.push_back(m->id);
    });
    ASSERT_EQ(ids.size(), 248u);
    EXPECT_EQ(ids.front(), first);
    EXPECT_EQ(ids.back(), first + 249);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), first + 5), 0);
    EXPECT_TRUE(logged(sink_->lines, "Left out message " + std::to_string(first + 100) + " of the list"));
}

// A 429 that asks for longer than a copy waits fails the request at once, with the type the
// history copy stops a channel on, instead of stalling every channel behind it; a wait within
// the bound is still slept out.
TEST_F(ClientTest, ARetryAfterPastFifteenMinutesFailsAtOnce) {
    struct Row {
        const char* name;
        double retry_after;
        bool fails;
    };
    // The bound is 15 minutes, or 900 s, so 901 is refused with '901 s' in the text, while 0.5 is
    // slept out and the fetch then succeeds.
    const Row rows[] = {
        {"ten million seconds", 1e7, true},
        {"a second past the bound", 901, true},
        {"a short wait", 0.5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing first keeps a fault of the previous row from hitting this one.
        service_->faults().clear();
        service_->faults().rate_limit({1, "GET", "/guilds/{guild_id}"}, row.retry_after);
        std::string failure;
        with_client([&](Client& c) -> awaitable<void> {
            try {
                [[maybe_unused]] discord::Guild g;
                g = co_await c.fetch_guild(guild_id());
            } catch (const net::WaitTooLong& e) {
                failure = e.what();
            }
        });
        if (row.fails) {
            EXPECT_EQ(failure, fmt::format("The service asked to wait {:.0f} s, more than the 15 minutes a copy waits",
                                           row.retry_after));
        } else {
            EXPECT_EQ(failure, "");
        }
    }
}

// An attachment URL grants access to its file through its query: a failed download must not
// show it, neither in the error nor in a log line.
TEST_F(ClientTest, AFailedDownloadNeverShowsTheSignedQuery) {
    const std::string query = "?ex=65a1b2c3&is=659f3d43&hm=SIGNATURE0123456789&";
    const std::string urls[] = {
        service_->cdn_url() + "/attachments/1/2/missing.png" + query,  // an error reply
        "ws://127.0.0.1:1/attachments/1/2/a.png" + query,              // refused before sending
        "http://127.0.0.1:1/attachments/1/2/a.png" + query,            // nobody listening
    };
    with_client([&](Client& c) -> awaitable<void> {
        for (const auto& url : urls) {
            SCOPED_TRACE(url);
            std::string failure;
            try {
                co_await c.read(url);
                ADD_FAILURE() << "downloaded";
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Searching for the first part of the value also catches a query that was cut short
            // after it.
            EXPECT_EQ(failure.find("SIGNATURE"), std::string::npos) << failure;
        }
    });
    // Checked once after the loop, this covers the log lines of the three downloads and of the
    // login.
    for (const auto& line : sink_->lines) EXPECT_EQ(line.message.find("SIGNATURE"), std::string::npos) << line.message;
}

}  // namespace
