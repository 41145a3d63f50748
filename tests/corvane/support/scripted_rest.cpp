/*
 * Queues replies and plays them back over a loopback server, first in, first out, recording each
 * request before it is answered. The queue and the record live in a State that the handler shares
 * with the ScriptedRest object, so a handler still running does not depend on the object itself.
 */
#include "corvane/support/scripted_rest.hpp"

namespace corvane::testing {

namespace {

net::awaitable<sandbox::Response> answer(std::shared_ptr<ScriptedRest::State> state, sandbox::Request request) {
    state->requests.push_back({request, net::Clock::now()});
    Reply reply;
    if (!state->script.empty()) {
        reply = std::move(state->script.front());
        state->script.pop_front();
    }
    // The request is recorded and the reply used up before the throw, so a dropped call still
    // counts in requests().
    if (reply.drop) throw sandbox::DropConnection();
    sandbox::Response response;
    response.status = reply.status;
    response.headers = reply.headers;
    // A 204 reply has no body in HTTP, so neither the body nor its content type is set.
    if (reply.status != 204) {
        response.headers.set("Content-Type", "application/json");
        response.body = reply.body;
    }
    co_return response;
}

// Stopping cancels the server's tasks. Done from outside the loop, each cancellation is queued
// and may run after its task has already ended; from inside the loop it happens at once.
net::awaitable<void> stop_on_loop(sandbox::HttpServer* server) {
    server->stop();
    co_await net::sleep(net::Duration(0));
}

}  // namespace

ScriptedRest::ScriptedRest() : state_(std::make_shared<State>()) {
    auto state = state_;
    server_ = std::make_unique<sandbox::HttpServer>(
        [state](sandbox::Request request) { return answer(state, std::move(request)); });
    server_->start();
}

ScriptedRest::~ScriptedRest() {
    net::run(stop_on_loop(server_.get()));
    net::run(net::sleep(net::Duration(0)));
}

void ScriptedRest::push(Reply reply) { state_->script.push_back(std::move(reply)); }

void ScriptedRest::push(int status, std::string body, net::Headers headers) {
    push(Reply{status, std::move(body), std::move(headers)});
}

void ScriptedRest::push_drop() { push(Reply{.drop = true}); }

std::string ScriptedRest::api_url() const { return server_->base_url() + "/v1"; }

const std::vector<Recorded>& ScriptedRest::requests() const { return state_->requests; }

// Needs at least one recorded request: back() on an empty vector is undefined.
const sandbox::Request& ScriptedRest::last() const { return state_->requests.back().request; }

std::size_t ScriptedRest::connections() const { return server_->connections_accepted(); }

}  // namespace corvane::testing
