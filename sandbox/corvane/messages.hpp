#pragma once
// Creating messages, shared by the bot's own posts and webhook executions: validation of the
// content, embeds, reply reference and uploaded files, and the stored message object.
// Internal to the service; loop thread only.
#include <vector>

#include "sandbox/corvane/call.hpp"
#include "sandbox/corvane/form_data.hpp"

namespace sandbox::corvane {

// Validates `payload` ("content", "embeds", "message_reference", "attachments"), stores the
// message with `author` and the files, announces MESSAGE_CREATE and returns the new object.
Json post_message(Call& c, ChannelRecord& channel, const Json& payload, Json author, const std::vector<FormPart>& files,
                  const Json& webhook_id = nullptr);

// The message payload of a request: its JSON body, or the "payload_json" part of a
// multipart form plus its "files[i]" parts.
Json read_message_payload(Call& c, std::vector<FormPart>& files);

}  // namespace sandbox::corvane
