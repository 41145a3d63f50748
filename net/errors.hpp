#pragma once
// Failures of the transport itself (connect, TLS, read, write, time-out), as opposed to an
// error reply from a peer, which the client libraries turn into their own exception types.
#include <stdexcept>
#include <string>

namespace net {

class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bounded wait ran out (connect, request, with_timeout).
class TimeoutError : public TransportError {
public:
    using TransportError::TransportError;
};

}  // namespace net
