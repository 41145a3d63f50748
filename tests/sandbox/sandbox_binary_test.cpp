// The corvane-gravlin-sandbox binary as a user runs it: started as a child process, it must
// print and write what points the tool at it, answer on both services over loopback, and on
// SIGTERM dump the target community and print the summary.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "net/async.hpp"
#include "net/http.hpp"
#include "sandbox/corvane/api_error.hpp"
#include "support/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using sandbox::corvane::Json;
using testing_support::ChildProcess;

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// NAME -> value of the "export NAME='value'" lines.
std::map<std::string, std::string> read_env_file(const fs::path& p) {
    std::map<std::string, std::string> out;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Skips lines that are not exports. The check for '=' also keeps npos out of the
        // arithmetic below.
        if (!line.starts_with("export ") || eq == std::string::npos) continue;
        // Relies on exactly one quote on each side of the value. For export A='x' the '=' is at 8
        // and the size is 12: the name is one character from 7, the value starts at 10 and is 12 -
        // 8 - 3 = 1 character long.
        out[line.substr(7, eq - 7)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    return out;
}

struct Reply {
    int status = 0;
    Json body;
};

// A null body sends neither content nor a Content-Type, which is what the GET calls use. The pool
// lives for this one call.
Reply call(const std::string& method, const std::string& url, const std::string& authorization, Json body = nullptr) {
    net::Headers h;
    h.set("Authorization", authorization);
    net::HttpPool pool(h);
    net::HttpRequest req;
    req.method = method;
    req.url = url;
    if (!body.is_null()) {
        req.headers.set("Content-Type", "application/json");
        req.body = body.dump();
    }
    auto r = net::run(pool.send(std::move(req)));
    // With exceptions turned off, an answer that is not JSON becomes a discarded value, so the
    // caller can still check the status.
    return {r.status, Json::parse(r.body, nullptr, false)};
}

class SandboxBinary : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it created.
        char pattern[] = "/tmp/gravlin-sandbox-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// One run from start to exit, and the order matters: the env file supplies the addresses for the
// calls, the posted message has to arrive before SIGTERM, and the dump is read after the process
// has ended.
TEST_F(SandboxBinary, ServesBothServicesAndDumpsTheTargetOnSigterm) {
    ChildProcess child(GRAVLIN_SANDBOX_BIN,
                       {"--env-file", (dir_ / "sandbox.env").string(), "--write-config", (dir_ / "cfg").string(),
                        "--dump", (dir_ / "target.json").string(), "--delay", "3"},
                       dir_.string());
    // Waiting for this line keeps the test from reading the env file, or calling the services,
    // before the child has written and opened them.
    ASSERT_TRUE(child.wait_for("Sandbox ready.")) << child.output();

    const auto env = read_env_file(dir_ / "sandbox.env");
    for (const char* name : {"DISCORD_API_URL", "DISCORD_CDN_URL", "DISCORD_MEDIA_URL", "CORVANE_API_URL",
                             "CORVANE_CDN_URL", "CORVANE_STATIC_CDN_URL"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(env.contains(name));
        EXPECT_TRUE(env.at(name).starts_with("http://127.0.0.1:")) << env.at(name);
        // The printed line must equal the one in the file, so a user can copy either.
        EXPECT_NE(child.output().find(std::string("export ") + name + "='" + env.at(name) + "'"), std::string::npos);
    }
    EXPECT_TRUE(env.at("DISCORD_API_URL").ends_with("/api/v10"));
    EXPECT_TRUE(env.at("CORVANE_API_URL").ends_with("/v1"));

    // The tool's own config.yaml layout, private to its owner.
    const std::string config =
        "discord_bot_token: sandbox-discord-bot-token\n"
        "corvane_bot_token: sandbox-corvane-bot-token\n"
        "discord_server_id: '1191168914227200001'\n"
        "corvane_community_id: '1190000000000000001'\n"
        "migration:\n"
        "  batch_size: 50\n"
        "  rate_limit_delay_seconds: 3\n"
        "  log_level: INFO\n";
    // Compared byte for byte, because the layout belongs to the tool that reads it. The 3 is the
    // value given to --delay above.
    EXPECT_EQ(read_file(dir_ / "cfg" / "config.yaml"), config);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "cfg" / "config.yaml").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. 0600 leaves the file, which holds both
    // tokens, readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(child.output().find(config), std::string::npos) << child.output();

    const auto me = call("GET", env.at("DISCORD_API_URL") + "/users/@me", "Bot sandbox-discord-bot-token");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["username"], "gravlin-reader");
    const std::string corvane_bot = "Bot sandbox-corvane-bot-token";
    const auto gateway = call("GET", env.at("CORVANE_API_URL") + "/gateway/bot", corvane_bot);
    EXPECT_EQ(gateway.status, 200);
    EXPECT_TRUE(gateway.body["url"].get<std::string>().starts_with("ws://127.0.0.1:")) << gateway.body.dump();

    // Something for the dump to show: one message in #general of the target.
    const auto channels = call("GET", env.at("CORVANE_API_URL") + "/guilds/1190000000000000001/channels", corvane_bot);
    // The channel id is found by name through the API, as the message path needs an id.
    std::string general;
    for (const auto& c : channels.body)
        if (c["name"] == "general") general = c["id"].get<std::string>();
    // Stops here, since an empty id would turn the next path into /channels//messages and hide the
    // real cause.
    ASSERT_FALSE(general.empty()) << channels.body.dump();
    // The non-ASCII character and the embed are there to show that both come through the API and
    // the dump file unchanged.
    const auto posted = call("POST", env.at("CORVANE_API_URL") + "/channels/" + general + "/messages", corvane_bot,
                             Json{{"content", "copied ✓"}, {"embeds", Json::array({Json{{"title", "card"}}})}});
    EXPECT_EQ(posted.status, 200);

    child.signal(SIGTERM);
    // The exit has to be awaited before the summary and the dump are checked, since both are
    // produced after the signal. Status 0 shows that SIGTERM was handled and did not kill the
    // process.
    ASSERT_EQ(child.wait_exit(), 0) << child.output();
    EXPECT_NE(child.output().find("Target community \"Harbour Commons\""), std::string::npos) << child.output();
    // The message went out with the bot's token, hence none through a webhook.
    EXPECT_NE(child.output().find("1 message (0 through a webhook)"), std::string::npos) << child.output();

    const Json dump = Json::parse(read_file(dir_ / "target.json"));
    EXPECT_EQ(dump["community"]["name"], "Harbour Commons");
    bool found = false;
    for (const auto& c : dump["channels"]) {
        if (c["name"] == "general") {
            // The dump gives the parent and the author by name, not by id, so it can be read
            // without looking ids up.
            EXPECT_EQ(c["parent"], "Talk");
            // Exactly one message: the channel starts empty in the sample, and the post was stored
            // once.
            ASSERT_EQ(c["messages"].size(), 1u);
            EXPECT_EQ(c["messages"][0]["content"], "copied ✓");
            EXPECT_EQ(c["messages"][0]["author"], "Quillet");
            EXPECT_EQ(c["messages"][0]["embeds"], Json::array({Json{{"title", "card"}}}));
            found = true;
        }
        if (c["name"] == "rules") {
            EXPECT_EQ(c["permission_overwrites"].size(), 1u);
        }
    }
    // Without this the loop would pass unnoticed if the dump had no "general" channel.
    EXPECT_TRUE(found);
    EXPECT_FALSE(dump["roles"].empty());
    EXPECT_TRUE(dump["roles"][0]["permissions"].is_string());
}

// Runs that end by themselves. The exit status separates the causes: 0 for help, 2 for a command
// line that cannot be applied, 1 for a seed file that cannot be read.
TEST_F(SandboxBinary, RefusesABadCommandLineAndListsItsSwitches) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> expect;
    };
    const std::vector<Row> rows = {
        {"help lists the fault switches", {"--help"}, 0,
         {"--rate-limit", "--429-rate", "--global-429-rate", "--5xx-rate", "--lost-answer-rate", "--latency", "--gateway-drop-every",
          "--no-message-content", "--write-config", "--dump"}},
        {"unknown switch", {"--bogus"}, 2, {"--bogus: unknown switch"}},
        {"rate out of range", {"--5xx-rate", "discord:2"}, 2, {"--5xx-rate:"}},
        {"missing seed file", {"--discord-seed", "/nonexistent/seed.json"}, 1, {"/nonexistent/seed.json"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Started in the temporary directory, so anything written under a relative name is removed
        // by TearDown.
        ChildProcess child(GRAVLIN_SANDBOX_BIN, row.args, dir_.string());
        // The exit is awaited first, so the output searched below is what the finished process
        // left.
        EXPECT_EQ(child.wait_exit(), row.status) << child.output();
        for (const auto& text : row.expect) EXPECT_NE(child.output().find(text), std::string::npos) << text;
    }
}

}  // namespace
