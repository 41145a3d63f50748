/*
 * Runs the HTTP and WebSocket clients over real TLS against a loopback server, with certificates
 * made on the spot. SSL_CERT_FILE names the one certificate to trust and is set before the clients
 * connect, then restored at the end of its scope. One test shows a matching certificate accepted
 * by address and by name; the other shows both clients refusing a wrong host and an unknown
 * issuer.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http.hpp"
#include "net/websocket.hpp"
#include "sandbox/http_server.hpp"
#include "net/support/test_cert.hpp"

namespace {

using net::awaitable;
using sandbox::HttpServer;
using sandbox::Request;
using sandbox::Response;
using testing_support::CertDir;
using testing_support::ScopedEnv;
using testing_support::TestCert;

sandbox::ServerOptions tls_options(const TestCert& cert) {
    sandbox::ServerOptions o;
    o.tls_cert_pem = cert.cert_pem;
    o.tls_key_pem = cert.key_pem;
    return o;
}

awaitable<Response> hello(Request r) { co_return Response{200, {}, "hello " + r.path}; }

class TlsTest : public ::testing::Test {
protected:
    net::ScopedClockSpeed speed_{20.0};
    // A fixture member, so the certificate files stay on disk until the test body with its server
    // and clients is done.
    CertDir dir_;
};

TEST_F(TlsTest, TrustedCertificateServesHttpsAndWssByAddressAndByName) {
    // Both kinds of entry are needed: an address is matched against IP entries, a host name
    // against DNS entries.
    auto cert = dir_.make("loopback", "IP:127.0.0.1,DNS:localhost");
    ScopedEnv trust("SSL_CERT_FILE", cert.cert_path.string());
    HttpServer server(hello, tls_options(cert));
    // Echoes one message and closes, so the client's second receive() below must see the close
    // with code 1000.
    server.on_websocket("/ws", [](std::shared_ptr<sandbox::ServerWebSocket> ws, Request) -> awaitable<void> {
        auto msg = co_await ws->receive();
        co_await ws->send_text("echo " + msg.data);
        co_await ws->close(1000);
    });
    server.start();
    ASSERT_EQ(server.base_url().substr(0, 8), "https://");

    net::HttpPool pool;
    auto port = std::to_string(server.port());
    // Returns to the address after a request to the name, so reuse has to go by origin and not by
    // the latest connection. The requests run one after another, which leaves the first connection
    // idle for the third.
    for (const std::string host : {"127.0.0.1", "localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        auto res = net::run(pool.send(net::HttpRequest{"GET", "https://" + host + ":" + port + "/x", {}, {}}));
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "hello /x");
    }
    // One connection per origin: the two 127.0.0.1 requests shared theirs.
    EXPECT_EQ(server.connections_accepted(), 2u);

    auto ws = net::run(net::WebSocket::connect(server.ws_base_url() + "/ws"));
    auto reply = net::run([&]() -> awaitable<net::WsMessage> {
        co_await ws->send_text("hi");
        co_return co_await ws->receive();
    }());
    EXPECT_EQ(reply.data, "echo hi");
    EXPECT_EQ(net::run(ws->receive()).kind, net::WsMessage::Kind::CLOSE);
    EXPECT_EQ(ws->close_code(), 1000);
}

TEST_F(TlsTest, CertificateThatDoesNotProveThePeerIsRefused) {
    auto other_host = dir_.make("other", "DNS:other.invalid");
    auto loopback = dir_.make("loopback", "IP:127.0.0.1");
    // Same address as `loopback` but a separate key pair, so in its row trust is the only thing
    // that fails.
    auto stranger = dir_.make("stranger", "IP:127.0.0.1");
    struct Row {
        const char* name;
        const TestCert& served;
        const TestCert& trusted;
    };
    const Row rows[] = {
        {"trusted, but issued for another host", other_host, other_host},
        {"right host, but nobody trusts it", loopback, stranger},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv trust("SSL_CERT_FILE", row.trusted.cert_path.string());
        HttpServer server(hello, tls_options(row.served));
        server.start();
        net::HttpPool pool;
        // A timeout is reported as a failure of its own, so a stalled handshake does not pass for
        // a refusal.
        try {
            net::run(pool.send(net::HttpRequest{"GET", server.base_url() + "/", {}, {}}));
            ADD_FAILURE() << "accepted";
        } catch (const net::TimeoutError& e) {
            ADD_FAILURE() << "timed out instead: " << e.what();
        } catch (const net::TransportError& e) {
            // OpenSSL's wording for a failed check. It tells a rejected certificate from other
            // transport errors, such as a refused connection.
            EXPECT_NE(std::string(e.what()).find("certificate verify failed"), std::string::npos) << e.what();
        }
        EXPECT_THROW(net::run(net::WebSocket::connect(server.ws_base_url() + "/ws")), net::TransportError);
    }
}

}  // namespace
