/*
 * Exercises bot commands from the inside out. Free tests first check the conversion of single
 * arguments and the binding of a text to declared parameters. The BotCommands fixture then fires
 * whole messages at a bot and looks at what its handlers recorded, what was logged and which
 * replies reached a loopback server. Values are compared as tagged strings, so a number and the
 * text that spells it never pass for each other.
 */
#include "corvane/bot.hpp"

#include <gtest/gtest.h>

#include "corvane/command.hpp"
#include "corvane/http.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_gateway.hpp"

namespace corvane {
namespace {

using testing::LogCapture;

// The fixture depends on these ids: its server accepts replies only for channel 42, and a reply is
// expected to reference message 500.
Json message_json(const std::string& content, bool bot_author = false) {
    return Json{{"id", "500"},
                {"channel_id", "42"},
                {"content", content},
                {"author", {{"id", "7"}, {"username", "alice"}, {"bot", bot_author}}},
                {"timestamp", "2026-01-01T00:00:00Z"}};
}

// Renders a value with its type in front, so the integer 5 shows as "int:5" and the text as
// "text:5". Reals go through std::to_string, which prints six decimals: 2.5 becomes
// "real:2.500000".
std::string show(const ArgValue& v) {
    if (auto s = std::get_if<std::string>(&v)) return "text:" + *s;
    if (auto i = std::get_if<long long>(&v)) return "int:" + std::to_string(*i);
    if (auto d = std::get_if<double>(&v)) return "real:" + std::to_string(*d);
    if (auto b = std::get_if<bool>(&v)) return std::string("bool:") + (*b ? "true" : "false");
    return "custom";
}

// A conversion must consume the whole word: "5x" and "1.5" stay text for an integer. The
// twenty-digit row exceeds what a long long holds (about 9.2e18) and stays text too. Booleans have
// no such fallback in these rows: "2" gives false.
TEST(CommandConversion, DeclaredTypesAndFailedConversionsKeepTheText) {
    struct Row {
        const char* text;
        ArgType type;
        const char* want;
    };
    const Row rows[] = {
        {"5", ArgType::INTEGER, "int:5"},          {"-12", ArgType::INTEGER, "int:-12"},
        {"+3", ArgType::INTEGER, "int:3"},          {"five", ArgType::INTEGER, "text:five"},
        {"5x", ArgType::INTEGER, "text:5x"},        {"1.5", ArgType::INTEGER, "text:1.5"},
        {"99999999999999999999", ArgType::INTEGER, "text:99999999999999999999"},
        {"2.5", ArgType::REAL, "real:2.500000"},    {"1e3", ArgType::REAL, "real:1000.000000"},
        {"abc", ArgType::REAL, "text:abc"},         {"Yes", ArgType::BOOLEAN, "bool:true"},
        {"Y", ArgType::BOOLEAN, "bool:true"},       {"TRUE", ArgType::BOOLEAN, "bool:true"},
        {"1", ArgType::BOOLEAN, "bool:true"},       {"no", ArgType::BOOLEAN, "bool:false"},
        {"2", ArgType::BOOLEAN, "bool:false"},      {"hi there", ArgType::TEXT, "text:hi there"},
        {"x", ArgType::NONE, "text:x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Taken by value because the temporary Params is gone after this statement.
        Parameter p = Params().arg("p", row.type).list().front();
        EXPECT_EQ(show(convert_argument(row.text, p)), row.want);
    }
}

// A converter's result arrives wrapped in std::any, so a reader has to name the exact type, int
// here. A converter that throws is not an error for the caller: the original word is passed on as
// text.
TEST(CommandConversion, CustomConverterResultOrTextOnFailure) {
    Params params;
    params.custom<int>("n", [](const std::string& s) {
        if (s != "seven") throw std::invalid_argument("no");
        return 7;
    });
    const Parameter& p = params.list().front();
    auto ok = convert_argument("seven", p);
    ASSERT_TRUE(std::holds_alternative<std::any>(ok));
    EXPECT_EQ(std::any_cast<int>(std::get<std::any>(ok)), 7);
    EXPECT_EQ(show(convert_argument("eight", p)), "text:eight");
}

// Each row binds one text to one parameter list. A lone rest parameter keeps the text's inner
// spacing ("two   words"), while a rest after a positional is rebuilt from split words, so "a   b
// \t  c" gives "b c". Surplus words are dropped when no rest parameter takes them.
TEST(CommandBinding, WalksParametersAsDeclared) {
    struct Row {
        const char* name;
        Params params;
        const char* text;
        std::vector<std::pair<std::string, std::string>> want;  // name -> shown value, defaults included
        const char* error;                                      // empty: no error
    };
    const Row rows[] = {
        {"no ctx: message alone", Params().arg("message"), "ignored words", {}, ""},
        {"no ctx, later param without default", Params().arg("message").arg("x"), "a",
         {}, "cmd() missing 1 required positional argument: 'x'"},
        {"ctx only", Params().ctx(), "anything", {}, ""},
        {"positional with default kept", Params().ctx().arg("a").arg("b", ArgType::TEXT, std::string("dflt")), "x",
         {{"a", "text:x"}, {"b", "text:dflt"}}, ""},
        {"missing positional", Params().ctx().arg("a").arg("b", ArgType::TEXT, std::string("dflt")), "", {},
         "cmd() missing 1 required positional argument: 'a'"},
        {"extra words ignored", Params().ctx().arg("a"), "x y z", {{"a", "text:x"}}, ""},
        {"integer conversion", Params().ctx().arg("count", ArgType::INTEGER), "5", {{"count", "int:5"}}, ""},
        {"failed integer passes text", Params().ctx().arg("count", ArgType::INTEGER), "five",
         {{"count", "text:five"}}, ""},
        {"lone rest keeps inner spacing", Params().ctx().rest("text"), "two   words", {{"text", "text:two   words"}},
         ""},
        {"lone rest missing", Params().ctx().rest("text"), "", {},
         "cmd() missing 1 required keyword-only argument: 'text'"},
        {"lone rest default", Params().ctx().rest("text", ArgType::TEXT, std::string("none")), "",
         {{"text", "text:none"}}, ""},
        {"positional then rest joins with single spaces", Params().ctx().arg("a").rest("rest"), "a   b \t  c",
         {{"a", "text:a"}, {"rest", "text:b c"}}, ""},
        {"rest empty after positional", Params().ctx().arg("a").rest("rest"), "a", {},
         "cmd() missing 1 required keyword-only argument: 'rest'"},
        {"rest converted", Params().ctx().arg("a").rest("n", ArgType::INTEGER), "a 12", {{"a", "text:a"}, {"n", "int:12"}},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (*row.error) {
            try {
                (void)bind_arguments("cmd", row.params.list(), row.text);
                // Reached only when binding did not throw, which would otherwise let an error row
                // pass unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const CommandArgumentError& e) {
                EXPECT_STREQ(e.what(), row.error);
            }
            continue;
        }
        CommandArgs args = bind_arguments("cmd", row.params.list(), row.text);
        for (const auto& [name, shown] : row.want) {
            ASSERT_TRUE(args.get(name)) << name;
            EXPECT_EQ(show(*args.get(name)), shown) << name;
        }
        // An upper bound and not an equality, because want also lists defaults. Where want is
        // empty, as for "message alone", it demands that nothing was passed.
        EXPECT_EQ(args.passed().size() <= row.want.size(), true);
    }
}

// A bot with commands that record what they received; messages built with a REST client
// pointing at a loopback server so that replies really go out.
class BotCommands : public ::testing::Test {
protected:
    // The gateway side ends its coroutine at once, since events are fired directly and only the
    // REST side matters. A post to channel 42 is stored and answered with a valid message; for
    // other requests the handler returns no response of its own.
    BotCommands()
        : server_([](std::shared_ptr<testing::GatewayConn>) -> net::awaitable<void> { co_return; },
                  [this](const sandbox::Request& r) -> std::optional<sandbox::Response> {
                      if (r.method == "POST" && r.path == "/v1/channels/42/messages") {
                          replies_.push_back(Json::parse(r.body));
                          return sandbox::json_response(200, message_json("reply").dump());
                      }
                      return std::nullopt;
                  }),
          http_(std::make_shared<HTTPClient>("tok", true, server_.api_url())) {}

    // Registers a command that logs itself as "name(text)". The default parameters make the text
    // optional, so a bare command still binds. The name is captured by value because the handler
    // outlives this call.
    void record(const std::string& name, Params params = Params().ctx().rest("text", ArgType::TEXT, std::string())) {
        bot_.command(
            name,
            [this, name](Message, CommandArgs args) -> net::awaitable<void> {
                std::string text;
                if (auto t = args.get_if<std::string>("text")) text = *t;
                calls_.push_back(name + "(" + text + ")");
                co_return;
            },
            std::move(params));
    }

    // Drives the event on the loop from the test's thread, so a test can check calls_ and replies_
    // right after sending.
    void send(const std::string& content, bool bot_author = false) {
        Message m = Message::from_data(message_json(content, bot_author), http_);
        net::run(bot_.fire("on_message", {std::any(m)}));
    }

    LogCapture log_{"corvane"};
    // Declared before server_, whose handler writes into it, so that it is destroyed after the
    // server. http_ in turn follows server_ because its initializer reads the server's address.
    std::vector<Json> replies_;
    testing::ScriptedGateway server_;
    std::shared_ptr<HTTPClient> http_;
    Bot bot_;
    std::vector<std::string> calls_;
};

// If the shorter name were tried first, "!banall x" would run ban with "all x".
TEST_F(BotCommands, LongestNameWinsWhateverTheRegistrationOrder) {
    for (bool ban_first : {true, false}) {
        SCOPED_TRACE(ban_first ? "ban first" : "banall first");
        calls_.clear();
        // Both names are removed so that each round registers them afresh; replacing a command
        // keeps its old place and would not test the new order. In the first round neither exists
        // yet.
        bot_.remove_command("ban");
        bot_.remove_command("banall");
        record(ban_first ? "ban" : "banall");
        record(ban_first ? "banall" : "ban");
        EXPECT_EQ(bot_.command_names(), (std::vector<std::string>{"banall", "ban"}));
        send("!banall x");
        send("!ban x");
        EXPECT_EQ(calls_, (std::vector<std::string>{"banall(x)", "ban(x)"}));
    }
}

// "!pingpong" runs ping with "pong", not pi with "ngpong", since the longer name wins. Outer
// spaces are trimmed from the argument. The bot's message, the missing or different prefix and the
// unknown name leave no call behind.
TEST_F(BotCommands, PrefixMatchingHasNoWordBoundaryAndSkipsBots) {
    record("ping");
    record("pi");
    send("!pingpong");
    send("!ping", /*bot_author=*/true);
    send("ping");
    send("?ping");
    send("!unknown");
    send("!pi  spaced  ");
    EXPECT_EQ(calls_, (std::vector<std::string>{"ping(pong)", "pi(spaced)"}));
}

// Names sort by length, longest first, and xy precedes ab only because it was registered earlier.
// Registering xy again must not move it behind ab.
TEST_F(BotCommands, EqualLengthNamesKeepRegistrationOrderAndReplacementKeepsPlace) {
    record("abc");
    record("xy");
    record("ab");
    record("abcd");
    EXPECT_EQ(bot_.command_names(), (std::vector<std::string>{"abcd", "abc", "xy", "ab"}));
    record("xy");  // replaced in place
    EXPECT_EQ(bot_.command_names(), (std::vector<std::string>{"abcd", "abc", "xy", "ab"}));
}

// Three failures take three paths. A binding error is answered in the channel, an exception from a
// handler is logged under the command's name, and a CommandArgumentError thrown by a handler
// itself is logged by the event dispatch without a reply.
TEST_F(BotCommands, MissingArgumentIsRepliedOtherFailuresAreLogged) {
    std::vector<std::string> got;
    bot_.command(
        "cmd",
        [&](Message, CommandArgs args) -> net::awaitable<void> {
            got.push_back(std::get<std::string>(*args.get("a")) + "," + std::get<std::string>(*args.get("b")));
            co_return;
        },
        Params().ctx().arg("a").arg("b", ArgType::TEXT, std::string("B")));
    bot_.command("boom", [](Message, CommandArgs) -> net::awaitable<void> {
        throw std::runtime_error("kaput");
        // Never reached, but it makes the lambda a coroutine, so the exception surfaces when the
        // handler is awaited and not when it is called.
        co_return;
    });
    bot_.command("argerr", [](Message, CommandArgs) -> net::awaitable<void> {
        throw CommandArgumentError("bad value");
        co_return;
    });
    std::vector<std::string> user_handler;
    bot_.event("on_message", [&](Message m) -> net::awaitable<void> {
        user_handler.push_back(m.content);
        co_return;
    });

    send("!cmd x");
    EXPECT_EQ(got, (std::vector<std::string>{"x,B"}));
    send("!cmd");
    // Asserted and not just expected, because the next lines index the first reply.
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0]["content"], "\u274c Error: cmd() missing 1 required positional argument: 'a'");
    EXPECT_EQ(replies_[0]["message_reference"]["message_id"], "500");

    send("!boom");
    EXPECT_TRUE(log_.contains("ERROR Error in command 'boom': kaput"));
    send("!argerr");
    EXPECT_TRUE(log_.contains("ERROR Error in event handler 'on_message': bad value"));
    // Still the single reply from "!cmd": neither later failure sent one.
    EXPECT_EQ(replies_.size(), 1u);
    // The bot's own handler runs first and the user's handler still runs after a failure.
    EXPECT_EQ(user_handler, (std::vector<std::string>{"!cmd x", "!cmd", "!boom", "!argerr"}));
}

// Follows conversion through the full path from message to handler. A handler that declares an
// integer must still expect text, as "!add five" shows.
TEST_F(BotCommands, TypedArgumentsReachTheHandler) {
    std::vector<std::string> got;
    bot_.command(
        "add",
        [&](Message, CommandArgs args) -> net::awaitable<void> {
            got.push_back(show(*args.get("count")));
            co_return;
        },
        Params().ctx().arg("count", ArgType::INTEGER));
    bot_.command(
        "flag",
        [&](Message, CommandArgs args) -> net::awaitable<void> {
            got.push_back(show(*args.get("on")));
            co_return;
        },
        Params().ctx().arg("on", ArgType::BOOLEAN));
    for (const char* c : {"!add five", "!add 5", "!flag Yes", "!flag Y", "!flag no", "!flag 2"}) send(c);
    EXPECT_EQ(got, (std::vector<std::string>{"text:five", "int:5", "bool:true", "bool:true", "bool:false", "bool:false"}));
}

}  // namespace
}  // namespace corvane
