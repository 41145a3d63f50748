/*
 * Runs a scripted HTTP server as coroutines on net::io(), with all state in one shared Impl.
 * Listening starts an accept loop, which spawns a serve coroutine for each connection; serve takes
 * the next planned step before reading a request, then either breaks off there or sends the canned
 * reply. CONNECT is handled apart, by closing the acceptor before the client's next attempt. The
 * coroutines hold shared pointers to Impl, so it can outlive the StepFaultServer that made it.
 */
#include "support/step_fault_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <utility>

#include "net/async.hpp"

namespace testing_support {

namespace {

using boost::asio::ip::tcp;
namespace asio = boost::asio;

std::string lower(std::string s) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Header names match in any case because the head is lowercased first. The 17 skipped characters
// are the line break plus "content-length:"; stoul then passes over the space and stops at the
// carriage return. A request without the header counts as having no body.
std::size_t content_length(const std::string& head) {
    const auto l = lower(head);
    const auto at = l.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(l.substr(at + 17));
}

std::string head_of(const StepReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // The length is that of the whole body even when serve sends only half, which is how the
    // client can tell that the reply was cut short.
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    return out;
}

}  // namespace

const char* step_name(FailStep step) {
    switch (step) {
        case FailStep::CONNECT: return "connect";
        case FailStep::SEND: return "send";
        case FailStep::HEADERS: return "headers";
        case FailStep::BODY: return "body";
    }
    return "?";
}

struct StepFaultServer::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(StepReply r) : reply(std::move(r)), acceptor(net::io()) {}

    StepReply reply;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::deque<FailStep> plan;
    bool forever = false;
    bool stopped = false;
    int served = 0;
    bool hold_next = false;
    int requests_read = 0;
    // Set whenever a request has been read; a held body waits for the next one.
    net::Event request_read;

    // Port 0 on the first call lets the system pick a free port; storing it makes a later
    // reopening bind the same one, so base_url() stays valid. Each opening needs its own accept
    // loop, since closing the acceptor ended the last one.
    void listen() {
        if (acceptor.is_open()) return;
        acceptor.open(tcp::v4());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        asio::co_spawn(net::io(), accept_loop(shared_from_this()), asio::detached);
    }

    std::optional<FailStep> next_step() {
        if (plan.empty()) return std::nullopt;
        auto step = plan.front();
        if (!forever) plan.pop_front();
        return step;
    }

    // A failed attempt ends its connection: the client's next attempt connects anew, and
    // may have to be refused.
    void after_failure() {
        if (!stopped) arm_refusal();
    }

    // Closes the listener when the next attempt is to be refused; reopens it later.
    void arm_refusal() {
        // A leading CONNECT is used up here, not in serve, because a refused attempt never yields
        // a connection.
        if (plan.empty() || plan.front() != FailStep::CONNECT) return;
        (void)next_step();
        boost::system::error_code ignored;
        acceptor.close(ignored);
        if (forever) return;
        auto self = shared_from_this();
        // The pointer is passed as a parameter, not captured: the lambda object is gone by the
        // time the coroutine resumes, but its parameters live in the coroutine frame.
        net::spawn_detached(
            [](std::shared_ptr<Impl> s) -> net::awaitable<void> {
                co_await net::sleep(net::Duration(0.5));
                if (!s->stopped) s->listen();
            }(self),
            "step-fault-server");
    }

    static net::awaitable<void> accept_loop(std::shared_ptr<Impl> self) {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await self->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;  // closed: refusing, or stopped
            net::spawn_detached(serve(self, std::move(socket)), "step-fault-server");
        }
    }

    // The clients under test send one request per attempt; a failed one ends its connection.
    static net::awaitable<void> serve(std::shared_ptr<Impl> self, tcp::socket socket) {
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        for (;;) {
            const auto step = self->next_step();
            // With no step planned the optional is empty and equals none of the steps, so the
            // request gets the full reply.
            if (step == FailStep::SEND) {
                // Closing with the request unread makes the kernel reset the connection.
                char first = 0;
                co_await asio::async_read(socket, asio::buffer(&first, 1), token);
                socket.set_option(asio::socket_base::linger(true, 0), ec);
                socket.close(ec);
                self->after_failure();
                co_return;
            }
            std::string in;
            const auto head_end = co_await asio::async_read_until(socket, asio::dynamic_buffer(in), "\r\n\r\n", token);
            if (ec) co_return;
            // The read may already have brought in part of the body. With a 120-byte head, a
            // length of 30 and 130 bytes in hand, 20 more are read.
            const auto want = head_end + content_length(in.substr(0, head_end));
            if (in.size() < want) {
                std::string rest(want - in.size(), '\0');
                co_await asio::async_read(socket, asio::buffer(rest), token);
                if (ec) co_return;
            }
            ++self->requests_read;
            self->request_read.set();
            if (step == FailStep::HEADERS) {
                self->after_failure();
                co_return;
            }
            std::string out = head_of(self->reply);
            // The exchange clears the flag, so one reply is held per call.
            if (std::exchange(self->hold_next, false)) {
                co_await asio::async_write(socket, asio::buffer(out), token);
                if (ec) co_return;
                out.clear();
                const int seen = self->requests_read;
                // The count decides and the event only wakes: this request itself set the event,
                // so it must be cleared before waiting.
                while (self->requests_read == seen) {
                    self->request_read.clear();
                    co_await self->request_read.wait();
                }
            }
            if (step == FailStep::BODY) {
                // For the default body "{}" this sends "{" against a declared length of 2.
                out += self->reply.body.substr(0, self->reply.body.size() / 2);
                co_await asio::async_write(socket, asio::buffer(out), token);
                self->after_failure();
                co_return;
            }
            out += self->reply.body;
            co_await asio::async_write(socket, asio::buffer(out), token);
            if (ec) co_return;
            ++self->served;
            // A failure planned for the next attempt needs a new connection to show.
            if (!self->plan.empty()) co_return;
        }
    }
};

// Listening starts here and not in Impl's constructor, because shared_from_this needs an owning
// shared_ptr to exist first.
StepFaultServer::StepFaultServer(StepReply reply) : impl_(std::make_shared<Impl>(std::move(reply))) {
    impl_->listen();
}

StepFaultServer::~StepFaultServer() {
    // Set before closing, so that a pending reopening leaves the listener closed.
    impl_->stopped = true;
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

void StepFaultServer::hold_next_body() { impl_->hold_next = true; }

void StepFaultServer::fail(std::deque<FailStep> plan, bool forever) {
    impl_->plan = std::move(plan);
    impl_->forever = forever;
    // A listener still closed by an earlier refusal is reopened first; doing this after
    // arm_refusal would undo the new plan's own refusal.
    if (!impl_->acceptor.is_open()) impl_->listen();
    impl_->arm_refusal();
}

std::string StepFaultServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int StepFaultServer::served() const { return impl_->served; }

}  // namespace testing_support
