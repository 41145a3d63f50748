#include "corvane/client.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "sandbox/corvane/service.hpp"
#include "support/log_capture.hpp"

namespace corvane {
namespace {

using sandbox::corvane::Seed;
using sandbox::corvane::Service;

// The writer keeps one webhook per channel across bot restarts: a webhook obtained through one
// Client must keep posting after that Client closed and was destroyed, while a new one runs.
class ClientRestLifetime : public ::testing::Test {
protected:
    ClientRestLifetime() : service_(Seed::minimal("lifetime-token")) { service_.start(); }
    ~ClientRestLifetime() override { service_.stop(); }

    std::unique_ptr<Client> make_client() {
        ClientOptions o;
        o.api_url = service_.api_url();
        return std::make_unique<Client>(o);
    }

    // Starts `client`, runs `work` once it is ready, then closes it.
    void run_until_ready(Client& client, std::function<net::awaitable<void>()> work) {
        client.event("on_ready", [&client, work]() -> net::awaitable<void> {
            co_await work();
            co_await client.close();
        });
        net::run(net::with_timeout(client.start("lifetime-token"), net::Duration(60.0)));
    }

    std::string channel_id() const {
        return service_.channel_named(service_.guild_id(), "random").value()["id"].get<std::string>();
    }

    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        for (const auto& m : service_.messages(channel_id())) out.push_back(m["content"].get<std::string>());
        return out;
    }

    net::ScopedClockSpeed fast_{50.0};
    testing::LogCapture log_{"corvane"};
    Service service_;
};

TEST_F(ClientRestLifetime, ACachedWebhookPostsAfterItsClientIsGone) {
    std::optional<Webhook> cached;
    const std::string channel = channel_id();
    auto first = make_client();
    run_until_ready(*first, [&]() -> net::awaitable<void> {
        cached = co_await first->create_webhook(channel, "Quillet-Migrator");
        // Built in statements of their own: g++ 12 mishandles braced lists inside co_await.
        const Webhook::SendArgs args{.content = "before", .wait = true};
        auto posted = co_await cached->send(args);
        EXPECT_TRUE(posted.has_value());
    });
    ASSERT_TRUE(cached);
    ASSERT_TRUE(first->is_closed());
    EXPECT_FALSE(first->_http->is_open());
    first.reset();
    // The webhook (and the user record inside it) now hold the only references.
    EXPECT_EQ(cached->_http.use_count(), 2);

    auto second = make_client();
    std::optional<Message> after;
    run_until_ready(*second, [&]() -> net::awaitable<void> {
        EXPECT_NE(second->_http, cached->_http);
        const Webhook::SendArgs args{.content = "after", .wait = true};
        after = co_await cached->send(args);
    });
    ASSERT_TRUE(after);
    // The message built from the reply shares the webhook's client, not the new one.
    EXPECT_EQ(after->_http, cached->_http);
    EXPECT_EQ(contents(), (std::vector<std::string>{"before", "after"}));

    // With both clients gone the cached webhook still posts, reopening its connections.
    second.reset();
    const Webhook::SendArgs later{.content = "later"};
    net::run(net::with_timeout(cached->send(later), net::Duration(60.0)));
    EXPECT_EQ(contents().back(), "later");
}

}  // namespace
}  // namespace corvane
