/*
 * Turns a create-message request into a stored message in two steps. read_message_payload splits
 * the request into a JSON payload and a list of uploaded files; post_message then checks the
 * payload, stores the files and the message, and emits MESSAGE_CREATE. The second step leans on
 * the first: it cuts the index out of each part name and dereferences the file name unchecked,
 * which holds because only parts that passed both tests enter the list. The checks in post_message
 * come before the first id is drawn, so a refusal there leaves the store unchanged.
 */
#include "sandbox/corvane/messages.hpp"

#include <algorithm>

#include "net/text.hpp"
#include "sandbox/corvane/embed_limits.hpp"

namespace sandbox::corvane {

namespace {

// Of the types a community channel can be created with (0, 2, 4 and 5), only the category, 4,
// takes no messages.
bool accepts_messages(int type) { return type == 0 || type == 2 || type == 5; }

// Returns N for a part named "files[N]" and -1 for any other name. The shortest name that passes
// the first test is "files[]" with 7 characters, so size() - 7 cannot wrap around; "files[12]" has
// 9 and yields the 2 characters "12".
int file_index(const std::string& name) {
    if (!name.starts_with("files[") || !name.ends_with("]")) return -1;
    const auto digits = name.substr(6, name.size() - 7);
    // Three digits at most keep std::stoi in range. "files[1000]" therefore gives -1, and the
    // caller ignores that part.
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
    return std::stoi(digits);
}

}  // namespace

// A body that is not multipart leaves `files` untouched. In a form, parts with unknown names are
// ignored, and a form without "payload_json" yields an empty object, so files can be sent on their
// own.
Json read_message_payload(Call& c, std::vector<FormPart>& files) {
    const auto type = c.request.headers.get("Content-Type").value_or("");
    if (!type.starts_with("multipart/")) return c.json_body();
    std::vector<FormPart> parts;
    try {
        parts = parse_form_data(type, c.request.body);
    } catch (const std::invalid_argument& e) {
        throw ApiError(400, "INVALID_FORM_BODY", std::string("Invalid multipart body: ") + e.what());
    }
    Json payload = Json::object();
    for (auto& part : parts) {
        if (part.name == "payload_json") {
            try {
                // A repeated "payload_json" part replaces the earlier one: the last wins.
                payload = Json::parse(part.data);
            } catch (const Json::parse_error&) {
                throw invalid_field("payload_json", "Not valid JSON.");
            }
            if (!payload.is_object()) throw invalid_field("payload_json", "Must be a JSON object.");
        } else if (file_index(part.name) >= 0) {
            if (!part.filename || part.filename->empty()) throw invalid_field(part.name, "A file needs a file name.");
            // The limit applies to each file, not to their sum; a file of exactly max_file_size
            // bytes passes.
            if (part.data.size() > c.options.max_file_size)
                throw ApiError(413, "REQUEST_ENTITY_TOO_LARGE",
                               "File " + *part.filename + " is larger than the " + net::size_text(c.options.max_file_size) +
                                   " upload limit");
            files.push_back(std::move(part));
        }
    }
    return payload;
}

Json post_message(Call& c, ChannelRecord& channel, const Json& payload, Json author, const std::vector<FormPart>& files,
                  const Json& webhook_id) {
    if (!accepts_messages(channel.object["type"].get<int>()))
        throw ApiError(400, "CANNOT_SEND_IN_NON_TEXT_CHANNEL", "Cannot send messages in a non-text channel");
    auto content = text_member(payload, "content", 0, c.options.max_content_length);
    Json embeds = Json::array();
    if (payload.contains("embeds") && !payload["embeds"].is_null()) {
        embeds = payload["embeds"];
        if (!embeds.is_array() || embeds.size() > 10 ||
            !std::all_of(embeds.begin(), embeds.end(), [](const Json& e) { return e.is_object(); }))
            throw invalid_field("embeds", "Must be an array of at most 10 embed objects.");
        check_embed_limits(embeds);
    }
    // One of text, embeds or files is enough. A reply reference alone is not.
    if (content.value_or("").empty() && embeds.empty() && files.empty())
        throw ApiError(400, "CANNOT_SEND_EMPTY_MESSAGE", "Cannot send an empty message");

    Json reference = nullptr;
    if (payload.contains("message_reference") && !payload["message_reference"].is_null()) {
        const Json& ref = payload["message_reference"];
        if (!ref.is_object()) throw invalid_field("message_reference", "Must be an object.");
        const auto message_id = id_member(ref, "message_id").value_or("");
        // Without a "channel_id" the reply is looked up in the channel being posted to.
        const auto channel_id = id_member(ref, "channel_id").value_or(channel.id());
        ChannelRecord* target = c.store.find_channel(channel_id);
        const bool known = target && std::any_of(target->messages.begin(), target->messages.end(),
                                                 [&](const Json& m) { return m["id"] == message_id; });
        if (!known) throw invalid_field("message_reference", "Unknown message");
        // `target` cannot be null here, because `known` is true only for a channel that was found.
        reference = Json{{"message_id", message_id}, {"channel_id", channel_id}, {"guild_id", target->guild_id()}};
    }

    // The payload's "attachments" may rename files by index; otherwise the part's name counts.
    Json attachments = Json::array();
    for (const auto& part : files) {
        // The same cut as in file_index, kept as text: "files[0]" gives "0", which matches an
        // attachment id sent as the string "0" or as the number 0. "files[00]" matches neither. If
        // several entries match, the last one with a non-empty "filename" names the file.
        const auto name = part.name.substr(6, part.name.size() - 7);
        std::string filename = *part.filename;
        for (const auto& a : payload.value("attachments", Json::array()))
            if (a.is_object() && a.contains("id") &&
                (a["id"].is_string() ? a["id"].get<std::string>() : a["id"].dump()) == name &&
                a.value("filename", "") != "")
                filename = a["filename"].get<std::string>();
        const std::string id = c.store.ids.next();
        const std::string url = c.public_base + "/attachments/" + channel.id() + "/" + id + "/" + filename;
        Json att{{"id", id}, {"filename", filename}, {"size", part.data.size()}, {"url", url}, {"proxy_url", url}};
        if (part.content_type) att["content_type"] = *part.content_type;
        // The bytes are kept under the id that also appears in the attachment's URL.
        c.store.attachments[id] = part.data;
        attachments.push_back(std::move(att));
    }

    Json m = Json::object();
    m["id"] = c.store.ids.next();
    // Must be decided before `reference` is moved into the message further down.
    m["type"] = reference.is_null() ? 0 : 19;
    m["channel_id"] = channel.id();
    m["guild_id"] = channel.guild_id();
    m["author"] = std::move(author);
    m["content"] = content.value_or("");
    m["timestamp"] = iso_timestamp(now_unix_ms());
    m["edited_timestamp"] = nullptr;
    m["tts"] = false;
    m["mention_everyone"] = false;
    m["mentions"] = Json::array();
    m["mention_roles"] = Json::array();
    m["attachments"] = std::move(attachments);
    m["embeds"] = std::move(embeds);
    m["pinned"] = false;
    if (!webhook_id.is_null()) m["webhook_id"] = webhook_id;
    if (!reference.is_null()) m["message_reference"] = std::move(reference);
    // Stores a copy, so `m` is still whole for the event and the return value. Storing first means
    // that a listener looking up the message finds it.
    channel.messages.push_back(m);
    c.store.emit("MESSAGE_CREATE", m, channel.guild_id());
    return m;
}

}  // namespace sandbox::corvane
