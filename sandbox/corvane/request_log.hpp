#pragma once
// What the stand-in service received, in arrival order, for tests to read and clear.
// Entries are copies: the log owns them. Loop thread only; owned by the Service.
#include <string>
#include <vector>

#include "net/headers.hpp"
#include "net/url.hpp"

namespace sandbox::corvane {

struct LoggedRequest {
    std::string method;
    std::string path;        // as received, API prefix included
    std::string route;       // matched route template ("" when no route matched)
    net::QueryParams query;
    net::Headers headers;
    std::string body;
};

class RequestLog {
public:
    void add(LoggedRequest entry) { entries_.push_back(std::move(entry)); }
    [[nodiscard]] const std::vector<LoggedRequest>& entries() const noexcept { return entries_; }
    // Entries of one method and route template, in order.
    [[nodiscard]] std::vector<LoggedRequest> matching(const std::string& method, const std::string& route) const {
        std::vector<LoggedRequest> out;
        for (const auto& e : entries_)
            if (e.method == method && e.route == route) out.push_back(e);
        return out;
    }
    void clear() { entries_.clear(); }

private:
    std::vector<LoggedRequest> entries_;
};

}  // namespace sandbox::corvane
