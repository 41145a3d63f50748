#pragma once
// Route tables of the stand-in service, one function per resource, each in its own file.
// Internal to the service; loop thread only.
#include <functional>
#include <string>

#include "sandbox/corvane/router.hpp"

namespace sandbox::corvane {

// `gateway_url` gives the "ws://127.0.0.1:PORT/gateway" address once the server listens.
void add_user_routes(Router& r, std::function<std::string()> gateway_url);
void add_guild_routes(Router& r);
void add_channel_routes(Router& r);
void add_message_routes(Router& r);
void add_member_routes(Router& r);
void add_role_routes(Router& r);
void add_emoji_routes(Router& r);
void add_webhook_routes(Router& r);
void add_reaction_routes(Router& r);

}  // namespace sandbox::corvane
