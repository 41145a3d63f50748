#pragma once
// WebSocket client (ws:// and wss://). One reader and any number of writers may use a socket
// at once: writes are serialised inside. Received messages have no size limit.
// Loop thread only. Beast stays behind the pimpl.
#include <memory>
#include <optional>
#include <string>

#include "net/async.hpp"
#include "net/headers.hpp"
#include "net/http.hpp"

namespace net {

struct WsMessage {
    enum class Kind { TEXT, BINARY, CLOSE, ERROR };
    Kind kind = Kind::TEXT;
    std::string data;  // payload for TEXT/BINARY, the failure's text for ERROR, reason for CLOSE
};

class WebSocket {
public:
    // Connects and performs the opening handshake. Failures throw TransportError
    // (TimeoutError when HttpOptions::connect_timeout runs out).
    [[nodiscard]] static awaitable<std::unique_ptr<WebSocket>> connect(std::string url, Headers headers = {},
                                                                        HttpOptions options = {});
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Next message. CLOSE when the peer closed (close_code() then tells its code) or close()
    // was called; ERROR when the transport failed. After CLOSE or ERROR the socket is closed.
    [[nodiscard]] awaitable<WsMessage> receive();
    [[nodiscard]] awaitable<void> send_text(std::string text);
    [[nodiscard]] awaitable<void> send_binary(std::string bytes);
    // Sends a close frame with `code` (when open) and shuts the socket down. Never throws.
    [[nodiscard]] awaitable<void> close(int code = 1000, std::string reason = {});

    [[nodiscard]] bool is_open() const noexcept;
    // The code of the close frame the peer sent, once it sent one.
    [[nodiscard]] std::optional<int> close_code() const noexcept;

private:
    struct Impl;
    explicit WebSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
