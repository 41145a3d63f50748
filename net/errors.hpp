#pragma once
// Failures of the transport itself (connect, TLS, read, write, time-out), as opposed to an
// error reply from a peer, which the client libraries turn into their own exception types.
#include <stdexcept>
#include <string>

namespace net {

class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    TransportError(const std::string& what, bool request_sent) : std::runtime_error(what), request_sent_(request_sent) {}

    // True when the failure came after the whole request had gone out, so that the peer may
    // have acted on it; false when it surely never saw it (name lookup, connect, TLS, a write
    // cut short). A caller that must not create a thing twice reads this before sending again.
    [[nodiscard]] bool request_sent() const noexcept { return request_sent_; }

private:
    bool request_sent_ = false;
};

// A bounded wait ran out (connect, request, with_timeout).
class TimeoutError : public TransportError {
public:
    using TransportError::TransportError;
};

// A reply whose body passed the request's size cap; nothing of it is kept.
class ReplyTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace net
