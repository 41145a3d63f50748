#pragma once
// The service's limits on the embeds of one message, checked as the service checks them:
// a text over its length, a field or a footer or an author without its text, more than 25
// fields, or more than 6000 characters of text over all the embeds is refused with 400 and
// the place it was found ("embeds.0.fields.3.value"). Internal to the service; any thread.
#include "sandbox/corvane/call.hpp"

namespace sandbox::corvane {

// `embeds` is a list of objects (the caller checked that). Throws ApiError.
void check_embed_limits(const Json& embeds);

}  // namespace sandbox::corvane
