#include "discord/message_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "discord/client.hpp"
#include "discord/errors.hpp"
#include "sandbox/http_server.hpp"

namespace {

using net::awaitable;

// The ids a page serves, newest first as Discord sends them.
using Ids = std::vector<std::uint64_t>;

Ids range(std::uint64_t from, std::uint64_t to) {
    Ids out;
    for (auto id = to; id >= from; --id) out.push_back(id);
    return out;
}

std::string page_json(const Ids& ids) {
    nlohmann::json out = nlohmann::json::array();
    for (auto id : ids)
        out.push_back({{"id", std::to_string(id)}, {"type", 0}, {"content", "m"}, {"author", {{"id", "9"}, {"username", "a"}}}});
    return out.dump();
}

// A history server that pages wrongly: each row maps the `after` asked for to the ids served,
// and an `after` it does not know gets an empty page (the end).
class RepeatingPages {
public:
    explicit RepeatingPages(std::map<std::string, Ids> pages)
        : server_([pages = std::move(pages)](sandbox::Request r) -> awaitable<sandbox::Response> {
              if (r.path.ends_with("/users/@me")) co_return sandbox::json_response(200, R"({"id":"1","username":"bot"})");
              std::string after;
              for (const auto& [key, value] : r.query)
                  if (key == "after") after = value;
              auto it = pages.find(after);
              co_return sandbox::json_response(200, page_json(it == pages.end() ? Ids{} : it->second));
          }) {
        server_.start();
    }

    // Every id the stream hands on, in order; `failure` gets the text of a failed page.
    Ids read_all(std::string& failure) {
        discord::Client client(discord::Intents::default_intents(),
                               discord::Endpoints{server_.base_url() + "/api/v10", server_.base_url(), server_.base_url()});
        Ids out;
        net::run([&]() -> awaitable<void> {
            co_await client.login("token");
            auto stream = client.history(5, 0);
            try {
                while (auto m = co_await stream.next()) out.push_back(m->id);
            } catch (const discord::DiscordException& e) {
                failure = e.what();
            }
        }());
        return out;
    }

private:
    sandbox::HttpServer server_;
};

// Whatever a page repeats, no message is handed on twice or out of order: the history copy would
// post it again.
TEST(MessageStreamTest, APageNeverHandsOnAnIdAtOrBeforeTheLastOne) {
    struct Row {
        const char* name;
        std::map<std::string, Ids> pages;
        Ids expected;
        const char* failure;
    };
    const Row rows[] = {
        {"honest pages", {{"0", range(1, 100)}, {"100", range(101, 150)}}, range(1, 150), ""},
        {"a page that repeats half the last one", {{"0", range(1, 100)}, {"100", range(51, 150)}}, range(1, 150), ""},
        {"a short page of old messages and one new", {{"0", range(1, 100)}, {"100", Ids{101, 100, 99}}}, range(1, 101), ""},
        {"a full page of old messages cannot go on",
         {{"0", range(1, 100)}, {"100", range(1, 100)}},
         range(1, 100),
         "Discord sent a full page of messages without one newer than the last one read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RepeatingPages server(row.pages);
        std::string failure;
        Ids ids = server.read_all(failure);
        std::reverse(ids.begin(), ids.end());  // read oldest first; the rows list newest first
        EXPECT_EQ(ids, row.expected);
        EXPECT_EQ(failure, row.failure);
    }
}

}  // namespace
