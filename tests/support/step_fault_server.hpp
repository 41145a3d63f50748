#pragma once
// A loopback HTTP/1.1 server that fails one chosen step of a request: the connect (nothing
// listens), the send (the request is cut off unread), the headers (the request is read and the
// connection closed without a reply) or the body (status and headers, then half the body).
// The stand-in services fail only whole requests; retry loops need each step. Loop thread
// only; shared by the Corvane and Discord client tests.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "net/headers.hpp"

namespace testing_support {

enum class FailStep { CONNECT, SEND, HEADERS, BODY };

const char* step_name(FailStep step);

struct StepReply {
    int status = 200;
    net::Headers headers;
    std::string body = "{}";
};

class StepFaultServer {
public:
    explicit StepFaultServer(StepReply reply = {});
    ~StepFaultServer();
    StepFaultServer(const StepFaultServer&) = delete;
    StepFaultServer& operator=(const StepFaultServer&) = delete;

    // The next attempts fail at these steps, one entry per attempt, then requests are served.
    // A CONNECT entry closes the listener and reopens it half a second (net::Clock) later, so a
    // client must reach it sooner and retry later than that. `forever`: every attempt fails.
    void fail(std::deque<FailStep> plan, bool forever = false);

    // The next reply sends its status and headers at once but holds its body back until
    // another request has been read in full (on another connection).
    void hold_next_body();

    [[nodiscard]] std::string base_url() const;  // "http://127.0.0.1:PORT"
    // Requests answered in full.
    [[nodiscard]] int served() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace testing_support
