#include "src/corvane_bot/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string_view>

#include "corvane/http.hpp"
#include "net/clock.hpp"
#include "sandbox/faults.hpp"
#include "sandbox/http_server.hpp"
#include "support/stand_ins.hpp"
#include "tests/corvane/support/log_capture.hpp"
#include "src/ui/console.hpp"

namespace {

using gravlin::CorvaneWriter;
using net::awaitable;
using Json = nlohmann::ordered_json;
using Files = std::vector<corvane::AttachmentRecord>;
using namespace testing_support;

constexpr const char* AVATAR = "http://127.0.0.1:9/avatars/801/abc.png";
// A route is named by its template, both when a fault is set and when requests are looked up, so
// it fits whichever channel id the target gave out.
constexpr const char* WEBHOOK_ROUTE = "/channels/{channel_id}/webhooks";

class ReplayTest : public ::testing::Test {
protected:
    // The options go in when the services are built, so a derived fixture can change the target's
    // limits before a test starts.
    explicit ReplayTest(sandbox::corvane::Options target_options = {})
        : services_(small_source(), target_with(Json::parse(R"([{"name": "copy", "type": 0}])")), {},
                    std::move(target_options)) {}

    std::string channel() const { return services_.target_channel("copy")["id"].get<std::string>(); }
    // Oldest first: tests take back() as the newest post and index from an earlier size to find
    // the new ones.
    Json posts() { return services_.corvane().messages(channel()); }

    // `body` runs on a started writer.
    template <class F>
    void with_writer(F body) {
        // A new writer for each call, so its webhook cache starts empty and a second call has to
        // find the webhook on the service again.
        CorvaneWriter w(CORVANE_TOKEN, COMMUNITY_ID, console_);
        // A coroutine lambda reads its captures through the closure object, so the closure is kept
        // in a local that outlives the run instead of being a temporary.
        auto run_all = [&]() -> awaitable<void> {
            co_await w.start();
            co_await body(w);
            co_await w.close();
        };
        net::run(run_all());
    }

    // Posts one message as the history copy would, at the fixed time "T".
    awaitable<std::optional<std::string>> post(CorvaneWriter& w, std::string channel, std::string content,
                                               bool forwarded = false, Files files = {},
                                               std::optional<std::string> reply = std::nullopt) {
        // "T" stands in for the formatted time and comes out as the first line of the post, "-#
        // T".
        gravlin::MessagePost message{{"Alice", std::move(content), "T", forwarded}, AVATAR, std::move(files),
                                     std::move(reply)};
        co_return co_await send(w, std::move(channel), std::move(message));
    }

    // The writer's calls as the history copy makes them: the id of what was posted, and what
    // the copy would print of the outcome kept for printed().
    awaitable<std::optional<std::string>> send(CorvaneWriter& w, std::string channel, gravlin::MessagePost message) {
        gravlin::Written<std::string> sent;
        sent = co_await w.send_message(std::move(channel), std::move(message));
        co_return shown(std::move(sent), "Failed to copy message: ");
    }
    awaitable<std::optional<std::string>> marker(CorvaneWriter& w, std::string channel, std::string text) {
        gravlin::Written<std::string> sent;
        sent = co_await w.send_marker(std::move(channel), std::move(text));
        co_return shown(std::move(sent), "Failed to send marker: ");
    }
    std::optional<std::string> shown(gravlin::Written<std::string> outcome, std::string_view failure_line) {
        // Lines are kept for successes too: a message whose later part was refused, or whose post
        // was found again, has both an id and something to print.
        for (const auto& line : outcome.lines(failure_line)) shown_ += line + "\n";
        if (!outcome) return std::nullopt;
        // Moves the value out, so the lines must have been read before this.
        return std::move(outcome).value();
    }

    // Counts `what` in the lines the copy would print of the writer's outcomes and in what the
    // writer printed itself.
    int printed(const std::string& what) const {
        int n = 0;
        const std::string out = shown_ + out_.str();
        // Counts substrings, not whole lines, so a shorter text covers more: "Failed to copy"
        // finds both a failed message and a failed part.
        for (auto p = out.find(what); p != std::string::npos; p = out.find(what, p + 1)) ++n;
        return n;
    }

    StandIns services_;
    std::istringstream in_;
    std::ostringstream out_;
    std::string shown_;
    // Refers to in_ and out_, which are declared above it and therefore built before it and
    // destroyed after it.
    gravlin::ui::Console console_{in_, out_};
};

TEST_F(ReplayTest, RendersEachKindOfMessage) {
    struct Row {
        const char* name;
        std::string content;
        bool forwarded;
        Files files;
        bool reply;
        bool by_webhook;
        std::string text;
    };
    const std::vector<Row> rows{
        {"plain", "hello", false, {}, false, true, "-# T\nhello"},
        {"forwarded", "fw text", true, {}, false, true, "-# T\n-# -->*forwarded*\n>>> fw text"},
        {"forwarded and empty", "", true, {}, false, true, "-# T\n-# -->*forwarded*\n"},
        {"attachment", "with file", false, {{"DATA", "a.txt"}}, false, false, "-# T\n-# \u00b7 Alice\nwith file"},
        {"forwarded attachment", "", true, {{"IMG", "i.png"}}, false, false, "-# T\n-# -->*forwarded*\n-# \u00b7 Alice\n"},
        {"reply", "answer", false, {}, true, false, "-# T\n-# \u00b7 Alice\nanswer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each webhook row expects exactly one webhook post in the log, so the requests of earlier
        // rows must be gone.
        services_.corvane().requests().clear();
        std::optional<std::string> id;
        std::optional<std::string> replied;
        with_writer([&](CorvaneWriter& w) -> awaitable<void> {
            // The answered post has to exist first, as its id goes into the reply. The message is
            // still the last post, which is why back() below finds it.
            if (row.reply) replied = co_await marker(w, channel(), "original");
            id = co_await post(w, channel(), row.content, row.forwarded, row.files, replied);
        });
        ASSERT_TRUE(id);
        const Json m = posts().back();
        EXPECT_EQ(m["id"], *id);
        EXPECT_EQ(m["content"], row.text);
        EXPECT_EQ(m.contains("webhook_id"), row.by_webhook);
        EXPECT_EQ(m["attachments"].size(), row.files.size());
        if (row.by_webhook) {
            EXPECT_EQ(m["author"]["username"], "Alice (via Discord)");
            const auto sent = services_.corvane().requests().matching("POST", "/webhooks/{webhook_id}/{token}");
            ASSERT_EQ(sent.size(), 1u);
            // The avatar is checked in the request the writer sent, not in the stored message.
            EXPECT_EQ(Json::parse(sent[0].body)["avatar_url"], AVATAR);
        } else {
            EXPECT_EQ(m["author"]["username"], "writer-bot");
        }
        if (row.reply) {
            EXPECT_EQ(m["message_reference"]["message_id"], *replied);
        } else {
            EXPECT_FALSE(m.contains("message_reference"));
        }
    }
    // Every message asked for the webhook; one was made and then served from the cache or adopted.
    EXPECT_EQ(services_.corvane().webhooks(channel()).size(), 1u);
    // A copy without trouble prints nothing, neither from the writer itself nor from its outcomes.
    EXPECT_TRUE(out_.str().empty()) << out_.str();
    EXPECT_TRUE(shown_.empty()) << shown_;
}

TEST_F(ReplayTest, MarkerIsTheTextAloneByTheBot) {
    std::optional<std::string> id;
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        id = co_await marker(w, channel(), "> <<< END OF THREAD >>>");
    });
    ASSERT_TRUE(id);
    EXPECT_EQ(posts().back()["content"], "> <<< END OF THREAD >>>");
    EXPECT_FALSE(posts().back().contains("webhook_id"));
    // A marker does not even look for a webhook, so the listing route stays unused.
    EXPECT_TRUE(services_.corvane().requests().matching("GET", WEBHOOK_ROUTE).empty());
}

TEST_F(ReplayTest, AdoptsTheToolsWebhookLeftByAnEarlierRun) {
    std::string existing;
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        Json ours;
        // A webhook under another name stands beside the tool's own, so adopting the right one
        // depends on the name.
        ours = co_await w.client()->create_webhook(channel(), "Other hook");
        ours = co_await w.client()->create_webhook(channel(), CorvaneWriter::WEBHOOK_NAME);
        existing = ours["id"].get<std::string>();
    });
    // Drops the two creations above from the log, so that the empty POST list below speaks of the
    // second writer only.
    services_.corvane().requests().clear();
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        std::optional<std::string> id;
        for (int i = 0; i < 3; ++i) id = co_await post(w, channel(), "hi");
    });
    EXPECT_TRUE(services_.corvane().requests().matching("POST", WEBHOOK_ROUTE).empty());
    EXPECT_EQ(services_.corvane().requests().matching("GET", WEBHOOK_ROUTE).size(), 1u);  // then cached
    for (const auto& m : posts()) EXPECT_EQ(m["webhook_id"], existing);
}

TEST_F(ReplayTest, FailedWebhookListingDegradesEachMessageToABotPost) {
    // The count of -1 keeps the fault in place for both messages.
    services_.corvane().faults().fail({-1, "GET", WEBHOOK_ROUTE}, 403);
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        std::optional<std::string> id;
        for (int i = 0; i < 2; ++i) id = co_await post(w, channel(), "hi");
    });
    // One line per message: a failed listing is not remembered, so the second message tries it
    // again.
    EXPECT_EQ(printed("Failed to manage webhook for channel " + channel() + ": "), 2);
    ASSERT_EQ(posts().size(), 2u);
    for (const auto& m : posts()) {
        // The fallback has the form of a bot post, with the author in the text, since the
        // webhook's name is not there to show it.
        EXPECT_EQ(m["content"], "-# T\n-# \u00b7 Alice\nhi");
        EXPECT_FALSE(m.contains("webhook_id"));
    }
}

// A text over the limit goes out as several posts the same way as one would: files and reply
// link on the first only, the first's id returned; a notice always by the bot, text alone.
TEST_F(ReplayTest, LongTextsAndNoticesGoOutTheSameWayAsTheirFirstPost) {
    // 1900 + 1 + 600 is 2501 characters before any header, over the limit of 2000. The cut falls
    // at the newline, which is dropped, and the header counts towards the first post only: 1905
    // characters by the webhook, 1916 by the bot.
    const std::string first(1900, 'a'), second(600, 'b');
    struct Row {
        const char* name;
        bool files;
        bool reply;
        bool notice;
        std::vector<std::string> texts;
        bool by_webhook;
    };
    const std::vector<Row> rows{
        {"by the webhook", false, false, false, {"-# T\n" + first, second}, true},
        {"by the bot, with a file", true, false, false, {"-# T\n-# \u00b7 Alice\n" + first, second}, false},
        {"by the bot, answering", false, true, false, {"-# T\n-# \u00b7 Alice\n" + first, second}, false},
        {"a notice", false, false, true, {first, second}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Posts of earlier rows stay in the channel, so this row's posts are found by counting
        // from here.
        const std::size_t before = posts().size();
        std::optional<std::string> id;
        std::optional<std::string> replied;
        with_writer([&](CorvaneWriter& w) -> awaitable<void> {
            if (row.reply) replied = co_await marker(w, channel(), "original");
            gravlin::PostParts parts{"Alice", first + "\n" + second, "T", false, {}, row.notice};
            Files files;
            if (row.files) files.push_back({"DATA", "a.txt"});
            gravlin::MessagePost message{std::move(parts), AVATAR, std::move(files), replied};
            id = co_await send(w, channel(), std::move(message));
        });
        const Json all = posts();
        // The marker being answered takes one place ahead of the message's own posts.
        const std::size_t first_post = before + (row.reply ? 1 : 0);
        ASSERT_EQ(all.size(), first_post + row.texts.size());
        ASSERT_TRUE(id);
        EXPECT_EQ(all[first_post]["id"], *id);
        for (std::size_t i = 0; i < row.texts.size(); ++i) {
            const Json& m = all[first_post + i];
            EXPECT_EQ(m["content"], row.texts[i]);
            EXPECT_EQ(m.contains("webhook_id"), row.by_webhook);
            // The file and the reply link belong to the first part; a later part repeating them
            // would fail here.
            EXPECT_EQ(m["attachments"].size(), row.files && i == 0 ? 1u : 0u);
            EXPECT_EQ(m.contains("message_reference"), row.reply && i == 0);
        }
    }
    EXPECT_TRUE(out_.str().empty()) << out_.str();
    EXPECT_TRUE(shown_.empty()) << shown_;
}

// The message is copied once its first post exists: a refused later part is printed, not
// taken for a failure of the message (which a continued copy would post again).
TEST_F(ReplayTest, ARefusedLaterPartIsPrintedAndTheFirstPostStands) {
    std::optional<std::string> id;
    // The last number picks the request the fault starts at: the first part is accepted and the
    // second is refused with a 400.
    services_.corvane().faults().fail({1, "POST", "/webhooks/{webhook_id}/{token}", 2}, 400);
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        // With "-# T\n" the first part has 1995 characters. The 2100 that follow are cut into 2000
        // and 100, which makes the three parts named in the printed line.
        id = co_await post(w, channel(), std::string(1990, 'a') + "\n" + std::string(2100, 'b'));
    });
    ASSERT_TRUE(id);
    const Json all = posts();
    // The third part is not sent once the second was refused; otherwise two posts would stand here
    // with a gap between them.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["id"], *id);
    EXPECT_EQ(printed("Failed to copy part 2 of 3 of a long message: "), 1) << shown_ << out_.str();
    EXPECT_EQ(printed("Failed to copy message"), 0) << shown_ << out_.str();
}

// A target that takes less than the 2,000 characters the writer cuts a long text to.
class NarrowTargetReplayTest : public ReplayTest {
protected:
    NarrowTargetReplayTest() : ReplayTest(narrow()) {}
    // Static because it runs while the base class is still to be built, when no member of the
    // object can be used.
    static sandbox::corvane::Options narrow() {
        sandbox::corvane::Options options;
        options.max_content_length = 1000;
        return options;
    }
};

TEST_F(NarrowTargetReplayTest, RefusedPostPrintsOneLineWithTheServiceDetailsAndIsNotRetried) {
    // Starts with a value, so that the nullopt expected below can only come from the writer's
    // outcome.
    std::optional<std::string> id = "unset";
    with_writer([&](CorvaneWriter& w) -> awaitable<void> { id = co_await post(w, channel(), std::string(2100, 'x')); });
    EXPECT_EQ(id, std::nullopt);
    EXPECT_EQ(printed("Failed to copy message: "), 1);
    EXPECT_EQ(printed(" - Details: {\"content\":"), 1) << shown_ << out_.str();
    // One request shows both that the refusal was not retried and that the second part of the text
    // was not tried after it.
    EXPECT_EQ(services_.corvane().requests().matching("POST", "/webhooks/{webhook_id}/{token}").size(), 1u);
    EXPECT_TRUE(posts().empty());
}

TEST_F(ReplayTest, CachedWebhookKeepsPostingAfterTheWriterRestarts) {
    // One writer for both rounds, unlike with_writer, so the webhook cached in the first round is
    // used after a close and a new start.
    CorvaneWriter w(CORVANE_TOKEN, COMMUNITY_ID, console_);
    std::vector<std::optional<std::string>> ids;
    auto run_all = [&]() -> awaitable<void> {
        for (int run = 0; run < 2; ++run) {
            co_await w.start();
            std::optional<std::string> id;
            id = co_await post(w, channel(), "hi");
            ids.push_back(id);
            co_await w.close();
        }
    };
    net::run(run_all());
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(ids[0] && ids[1]);
    // A single listing over both rounds: the second post found its webhook in the cache.
    EXPECT_EQ(services_.corvane().requests().matching("GET", WEBHOOK_ROUTE).size(), 1u);
}


// A service answering every webhook post with `answer`, in place of the created message.
class FixedAnswer {
public:
    // The server runs from construction to destruction. The handler keeps its own copy of the
    // answer and ignores the request, so each path and method gets the same 200.
    explicit FixedAnswer(std::string answer)
        : server_([answer](sandbox::Request) -> awaitable<sandbox::Response> {
              co_return sandbox::json_response(200, answer);
          }) {
        server_.start();
    }
    ~FixedAnswer() { server_.stop(); }
    std::string api_url() const { return server_.base_url() + "/v1"; }

private:
    sandbox::HttpServer server_;
};

TEST_F(ReplayTest, WebhookAnswerWithAnIdKeepsThePostEvenWhenNotAWholeMessage) {
    struct Row {
        const char* name;
        std::string answer;
        // Three outcomes are told apart: an id, an empty string for a post that exists but whose
        // id cannot be used, and nullopt for a failed message.
        std::optional<std::string> id;
        int failure_lines;
    };
    const std::vector<Row> rows{
        {"id only", R"({"id": "555"})", "555", 0},
        {"id as a number, no author", R"({"id": 556, "channel_id": "1"})", "556", 0},
        {"no id", R"({"content": "x"})", std::nullopt, 1},
        // The post exists: it is not reported failed, and a later run must not post it again.
        {"an id that does not read", R"({"id": "55/../1"})", "", 0},
        {"a fractional id", R"({"id": 5.5})", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sources that printed() searches are emptied, or a failure line of an earlier row
        // would be counted again.
        out_.str("");
        shown_.clear();
        FixedAnswer service(row.answer);
        std::optional<std::string> id = "unset";
        with_writer([&](CorvaneWriter& w) -> awaitable<void> {
            corvane::Webhook hook;
            hook.id = 1;
            hook.token = "hook-token";
            // The webhook has an HTTP client of its own that points at the fixed answer, while the
            // rest of the writer keeps talking to the ordinary target.
            hook._http = std::make_shared<corvane::HTTPClient>("unused", true, service.api_url());
            // Put straight into the writer's cache under the channel, so that post() finds it
            // there and neither lists nor creates a webhook.
            w._webhooks.insert_or_assign(channel(), hook);
            id = co_await post(w, channel(), "hi");
        });
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(printed("Failed to copy message: "), row.failure_lines) << shown_ << out_.str();
    }
}

// A bot whose gateway never says READY still posts through REST; it is waited for once per
// start, not before every message (which would cost five seconds each).
TEST_F(ReplayTest, ABotThatNeverBecameReadyIsWaitedForOncePerStart) {
    // The clock runs a hundred times faster, so a wait of five seconds takes about 0.05 seconds of
    // real time.
    net::ScopedClockSpeed fast(100.0);
    services_.corvane().gateway().faults().never_ready = true;
    corvane::testing::LogCapture log("src.corvane_bot.writer");
    // Recounts the whole captured log at each call, so the numbers are totals since the test
    // began, not per start.
    auto waits = [&] {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [](const std::string& l) { return l.find("is not ready; waiting") != std::string::npos; });
    };
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        const std::vector<std::string> texts{"one", "two", "three"};
        std::optional<std::string> id;
        for (const auto& text : texts) {
            id = co_await post(w, channel(), text);
            EXPECT_TRUE(id);
        }
        // Checked before the restart: three posts have gone out by now and only one wait was
        // logged.
        EXPECT_EQ(waits(), 1);
        co_await w.close();
        // The writer must be running again when the body ends, because with_writer closes it once
        // more.
        co_await w.start();
        id = co_await post(w, channel(), "four");
        EXPECT_TRUE(id);
        EXPECT_EQ(waits(), 2);
    });
    EXPECT_EQ(posts().size(), 4u);
}


// A post the service may have made though it failed to say so (a 5xx, the connection lost once
// the request was out) is looked for among the channel's newest posts before it goes again:
// each message ends up posted exactly once, mapped to the post that exists.
TEST_F(ReplayTest, APostWhoseOutcomeIsUnknownIsLookedForBeforeItGoesAgain) {
    constexpr const char* HOOK_POST = "/webhooks/{webhook_id}/{token}";
    constexpr const char* BOT_POST = "/channels/{channel_id}/messages";
    // Every row posts a text of its own: a post left by an earlier row must not pass for its own.
    const std::string long_text = std::string(1990, 'a') + "\n" + std::string(2100, 'b');
    const std::string other_long_text = std::string(1990, 'c') + "\n" + std::string(2100, 'd');
    struct Row {
        const char* name;
        // Sets the row's fault; it is called inside the writer's run, not when the table is built.
        std::function<void(sandbox::Faults&)> arm;
        std::string content;
        bool with_file;  // goes by the bot
        std::size_t posts;
        // Read together with `posts`: 1 and 1 means the stored post was found and adopted, 1 and 2
        // means nothing had been made and the post went again. In the last row parts one and two
        // are stored, the third request is dropped and repeated, giving 3 posts from 4 requests.
        std::size_t requests;  // message posts the service saw
        const char* adopted_note;  // "" = none
    };
    const std::vector<Row> rows{
        {"stored, then 500", [&](sandbox::Faults& f) { f.fail_after_serving({1, "POST", HOOK_POST}); }, "one",
         false, 1, 1, "The service failed to answer post "},
        {"stored, then the connection dropped", [&](sandbox::Faults& f) { f.drop_after_serving({1, "POST", HOOK_POST}); },
         "two", false, 1, 1, "The service failed to answer post "},
        {"stored by the bot, then 502", [&](sandbox::Faults& f) { f.fail_after_serving({1, "POST", BOT_POST}, 502); },
         "three", true, 1, 1, "The service failed to answer post "},
        {"500 with nothing stored", [&](sandbox::Faults& f) { f.fail({1, "POST", HOOK_POST}); }, "four", false, 1, 2,
         ""},
        {"dropped with nothing stored", [&](sandbox::Faults& f) { f.drop({1, "POST", HOOK_POST}); }, "five", false, 1,
         2, ""},
        {"429: nothing made, retried at once", [&](sandbox::Faults& f) { f.rate_limit({1, "POST", HOOK_POST}, 0.05); },
         "six", false, 1, 2, ""},
        {"a later part stored, then 500",
         [&](sandbox::Faults& f) { f.fail_after_serving({1, "POST", HOOK_POST, 2}); }, long_text, false, 3, 3,
         "The service failed to answer post "},
        {"a later part dropped with nothing stored", [&](sandbox::Faults& f) { f.drop({1, "POST", HOOK_POST, 3}); },
         other_long_text, false, 3, 4, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the previous row armed before this row's writer starts and looks up its
        // webhook.
        services_.corvane().faults().clear();
        services_.corvane().requests().clear();
        shown_.clear();
        const std::size_t before = posts().size();
        std::optional<std::string> id;
        with_writer([&](CorvaneWriter& w) -> awaitable<void> {
            // Armed once the webhook exists, so that only the message's own posts meet the fault.
            gravlin::Written<corvane::Webhook> hook;
            hook = co_await w._get_or_create_webhook(channel());
            row.arm(services_.corvane().faults());
            Files files;
            if (row.with_file) files.push_back({"DATA", "a.txt"});
            id = co_await post(w, channel(), row.content, false, std::move(files));
        });
        const Json all = posts();
        ASSERT_EQ(all.size(), before + row.posts);
        ASSERT_TRUE(id);
        // The id handed back is that of the first part, also when the post was found in the
        // channel and not read from an answer.
        EXPECT_EQ(all[before]["id"], *id);
        // A part posted twice in a row would leave two neighbours with the same text.
        for (std::size_t i = before + 1; i < all.size(); ++i) EXPECT_NE(all[i]["content"], all[i - 1]["content"]);
        const auto sent = services_.corvane().requests().matching("POST", row.with_file ? BOT_POST : HOOK_POST);
        EXPECT_EQ(sent.size(), row.requests);
        if (*row.adopted_note) {
            EXPECT_EQ(printed(row.adopted_note), 1) << shown_;
        } else {
            EXPECT_EQ(printed("not posted again"), 0) << shown_;
        }
        // The shared beginning of the failure lines, so neither the message nor one of its parts
        // may have been reported as failed.
        EXPECT_EQ(printed("Failed to copy"), 0) << shown_;
    }
}

// The channel cannot be read after an unknown outcome: the message fails rather than risk a
// second post, and a continued copy looks again.
TEST_F(ReplayTest, AnUnknownOutcomeThatCannotBeCheckedFailsTheMessage) {
    std::optional<std::string> id = "unset";
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        gravlin::Written<corvane::Webhook> hook;
        hook = co_await w._get_or_create_webhook(channel());
        // The post is stored and only its answer fails, so there is something to find.
        services_.corvane().faults().fail_after_serving({1, "POST", "/webhooks/{webhook_id}/{token}"});
        // Reading the channel is refused from here on, which takes away the writer's means of
        // finding that post.
        services_.corvane().faults().fail({-1, "GET", "/channels/{channel_id}/messages"}, 403);
        id = co_await post(w, channel(), "one");
    });
    services_.corvane().faults().clear();
    EXPECT_EQ(id, std::nullopt);
    EXPECT_EQ(printed("Failed to copy message: "), 1) << shown_;
    // The post exists although the message was reported as failed, and it was not sent a second
    // time.
    EXPECT_EQ(posts().size(), 1u);
}

// A request that never reached the service (nothing listening) is simply retried.
TEST_F(ReplayTest, APostThatNeverReachedTheServiceIsRetriedAndMadeOnce) {
    corvane::testing::LogCapture log("corvane");
    std::optional<std::string> id;
    with_writer([&](CorvaneWriter& w) -> awaitable<void> {
        gravlin::Written<corvane::Webhook> hook;
        // Fetched while the service still listens, so that the message's own post is the one that
        // meets the closed port.
        hook = co_await w._get_or_create_webhook(channel());
        services_.corvane().requests().clear();
        services_.corvane().stop();
        // The closure lives in the body's coroutine, which stays suspended in post() below; that
        // post cannot succeed before start() has run.
        auto reopen = [this]() -> awaitable<void> {
            co_await net::sleep(net::Duration(0.3));
            services_.corvane().start();
        };
        // Runs beside the post: the service comes back after 0.3 seconds, while the client is
        // still retrying.
        net::spawn_detached(reopen(), "reopen the target");
        id = co_await post(w, channel(), "one");
    });
    const Json all = posts();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(id);
    EXPECT_EQ(all[0]["id"], *id);
    // Attempts on the closed port never reached the service, so its log holds only the one that
    // got through.
    EXPECT_EQ(services_.corvane().requests().matching("POST", "/webhooks/{webhook_id}/{token}").size(), 1u);
    EXPECT_EQ(printed("Failed to copy"), 0) << shown_;
    // The client met the closed port itself and retried; the writer had nothing to look for.
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const std::string& l) {
        return l.find("Connection error: Connection refused") != std::string::npos;
    }));
}

}  // namespace
