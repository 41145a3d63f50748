#pragma once
// The replies both stand-in services give for a rate limit, in the shape the clients under
// test parse: a JSON 429 (per route or global) and the HTML page of a banned address.
#include "sandbox/http_server.hpp"

namespace sandbox {

Response rate_limited_reply(double retry_after, bool global);
// What an address that kept hitting 429s gets: no JSON, no Retry-After.
Response banned_reply();

}  // namespace sandbox
