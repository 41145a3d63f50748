#pragma once
// Test helper: a loopback HTTP server standing in for the Corvane REST API. It records every
// request (with the virtual time it arrived) and answers from a queue of scripted replies,
// falling back to 200 "{}" when the queue is empty. Loop thread only; owns its server.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/clock.hpp"
#include "sandbox/http_server.hpp"

namespace corvane::testing {

struct Reply {
    int status = 200;
    std::string body = "{}";
    net::Headers headers = {};
    bool drop = false;  // close the connection without answering
};

struct Recorded {
    sandbox::Request request;
    net::Clock::time_point at;
};

class ScriptedRest {
public:
    ScriptedRest();
    ~ScriptedRest();

    void push(Reply reply);
    void push(int status, std::string body = "{}", net::Headers headers = {});
    void push_drop();

    // "http://127.0.0.1:PORT/v1"
    [[nodiscard]] std::string api_url() const;
    [[nodiscard]] const std::vector<Recorded>& requests() const;
    [[nodiscard]] const sandbox::Request& last() const;
    [[nodiscard]] std::size_t connections() const;

    struct State {
        std::deque<Reply> script;
        std::vector<Recorded> requests;
    };

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<sandbox::HttpServer> server_;
};

}  // namespace corvane::testing
