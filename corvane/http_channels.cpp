// Channel, message and reaction operations of HTTPClient.
#include "corvane/http.hpp"

#include "corvane/request_body.hpp"

namespace corvane {

namespace {

// The helpers in this group return parameter maps keyed by the brace names of the templates below,
// so a renamed placeholder has to be renamed here too.
Route::Params channel(const Snowflake& channel_id) {
    return {{"channel_id", channel_id.str()}};
}

Route::Params message(const Snowflake& channel_id, const Snowflake& message_id) {
    return {{"channel_id", channel_id.str()}, {"message_id", message_id.str()}};
}

// The emoji is put into its URL form before it enters the map. For a custom one that gives
// "name:id", so name "wave" with id 42 becomes "wave:42".
Route::Params reaction(const Snowflake& channel_id, const Snowflake& message_id, const EmojiValue& emoji) {
    return {{"channel_id", channel_id.str()},
            {"message_id", message_id.str()},
            {"emoji", HTTPClient::_emoji_to_url_format(emoji)}};
}

}  // namespace

net::awaitable<Json> HTTPClient::get_channel(Snowflake channel_id) {
    auto route = _route("GET", "/channels/{channel_id}", channel(channel_id));
    co_return co_await request(std::move(route));
}

// Collects the message members first, then chooses between two forms of sending: plain JSON
// without files, or a multipart form whose first field holds that same JSON.
net::awaitable<Json> HTTPClient::send_message(Snowflake channel_id, std::optional<std::string> content,
                                              std::optional<Json> embeds,
                                              std::optional<std::vector<AttachmentRecord>> files,
                                              std::optional<Json> message_reference) {
    Json payload = Json::object();
    body::put(payload, "content", content);
    body::put(payload, "embeds", embeds);
    body::put(payload, "message_reference", message_reference);
    auto route = _route("POST", "/channels/{channel_id}/messages", channel(channel_id));
    // Has to be set before either std::move below gives the route away.
    route.creates_message = true;
    // An engaged but empty vector takes the same way as none at all, so no form without files is
    // sent.
    if (!files || files->empty()) co_return co_await request(std::move(route), std::move(payload));

    Json attachments = Json::array();
    // The first pass fixes the final names and lists them. It must finish before the payload is
    // dumped, and the second pass reuses the names stored here, so the list and the file parts
    // agree.
    for (std::size_t i = 0; i < files->size(); ++i) {
        (*files)[i].filename = upload_filename((*files)[i].filename);
        // The index ties an entry to its part: with two files, ids 0 and 1 belong to the fields
        // "files[0]" and "files[1]".
        attachments.push_back({{"id", i}, {"filename", (*files)[i].filename}});
    }
    payload["attachments"] = std::move(attachments);
    // Built once: every retry of the request sends these very bytes.
    net::Multipart form;
    // From here on changes to `payload` have no effect on the form, as dump() has made a text of
    // it. With its default settings dump() throws on text that is not valid UTF-8, which ends the
    // call before anything is sent.
    form.add_field("payload_json", payload.dump(), "application/json");
    for (std::size_t i = 0; i < files->size(); ++i) {
        form.add_file("files[" + std::to_string(i) + "]", (*files)[i].filename, (*files)[i].data);
        // Swapping with a temporary gives the buffer back at once; clear() would usually keep its
        // capacity allocated.
        std::string().swap((*files)[i].data);  // the form holds the bytes now; don't keep them twice
    }
    // The vector would otherwise stay in the coroutine frame through the whole wait, retries
    // included.
    files.reset();
    // The JSON argument stays empty because the message already travels inside the form.
    co_return co_await request(std::move(route), std::nullopt, std::move(form));
}

net::awaitable<Json> HTTPClient::get_message(Snowflake channel_id, Snowflake message_id) {
    auto route = _route("GET", "/channels/{channel_id}/messages/{message_id}", message(channel_id, message_id));
    co_return co_await request(std::move(route));
}

// Both cursors are sent if both are given; no check here makes them exclude each other.
net::awaitable<Json> HTTPClient::get_messages(Snowflake channel_id, int limit, std::optional<Snowflake> before,
                                              std::optional<Snowflake> after) {
    net::QueryParams query{{"limit", std::to_string(limit)}};
    // Two tests are needed, since an optional can be engaged and still hold an empty id. With
    // limit 50 and before "7" the query is limit=50, before=7; with an empty id it is limit=50
    // alone.
    if (before && before->nonempty()) query.emplace_back("before", before->str());
    if (after && after->nonempty()) query.emplace_back("after", after->str());
    auto route = _route("GET", "/channels/{channel_id}/messages", channel(channel_id));
    co_return co_await request(std::move(route), std::nullopt, std::nullopt, std::move(query));
}

net::awaitable<Json> HTTPClient::edit_message(Snowflake channel_id, Snowflake message_id,
                                              std::optional<std::string> content, std::optional<Json> embeds) {
    // Starts as an object because a default-constructed Json is null, and the body must be an
    // object even when no member is added.
    Json payload = Json::object();
    body::put(payload, "content", content);
    body::put(payload, "embeds", embeds);
    auto route = _route("PATCH", "/channels/{channel_id}/messages/{message_id}", message(channel_id, message_id));
    co_return co_await request(std::move(route), std::move(payload));
}

net::awaitable<void> HTTPClient::delete_message(Snowflake channel_id, Snowflake message_id) {
    auto route = _route("DELETE", "/channels/{channel_id}/messages/{message_id}", message(channel_id, message_id));
    co_await request(std::move(route));
}

net::awaitable<Json> HTTPClient::modify_channel(Snowflake channel_id, std::optional<std::string> name,
                                                std::optional<int> type, std::optional<std::string> topic,
                                                std::optional<int> position, std::optional<Snowflake> parent_id,
                                                std::optional<bool> nsfw, Json extra) {
    Json payload = Json::object();
    body::put(payload, "name", name);
    body::put(payload, "type", type);
    body::put(payload, "topic", topic);
    body::put(payload, "position", position);
    body::put_id(payload, "parent_id", parent_id);
    body::put(payload, "nsfw", nsfw);
    // Merged last, when the named members are already in the payload; keep that order.
    body::merge_extra(payload, extra);
    auto route = _route("PATCH", "/channels/{channel_id}", channel(channel_id));
    co_return co_await request(std::move(route), std::move(payload));
}

net::awaitable<void> HTTPClient::delete_channel(Snowflake channel_id) {
    auto route = _route("DELETE", "/channels/{channel_id}", channel(channel_id));
    co_await request(std::move(route));
}

net::awaitable<void> HTTPClient::edit_channel_permissions(Snowflake channel_id, Snowflake overwrite_id,
                                                          std::optional<Snowflake> allow, std::optional<Snowflake> deny,
                                                          int type, Json extra) {
    // "type" is sent in each call, including its default 0.
    Json payload = {{"type", type}};
    // Permission sets travel as text because many JSON readers hold numbers as doubles:
    // 9007199254740993 (2^53 + 1) would arrive there as 9007199254740992.
    body::put_text(payload, "allow", allow);
    body::put_text(payload, "deny", deny);
    body::merge_extra(payload, extra);
    auto route = _route("PUT", "/channels/{channel_id}/permissions/{overwrite_id}",
                        {{"channel_id", channel_id.str()}, {"overwrite_id", overwrite_id.str()}});
    co_await request(std::move(route), std::move(payload));
}

// The counterpart of edit_channel_permissions: the same route, DELETE.
net::awaitable<void> HTTPClient::delete_channel_permission(Snowflake channel_id, Snowflake overwrite_id) {
    auto route = _route("DELETE", "/channels/{channel_id}/permissions/{overwrite_id}",
                        {{"channel_id", channel_id.str()}, {"overwrite_id", overwrite_id.str()}});
    co_await request(std::move(route));
}

// "@me" is part of the template and not a parameter, so a reaction is added for the caller alone.
// The PUT has no body.
net::awaitable<void> HTTPClient::add_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji) {
    auto route = _route("PUT", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me",
                        reaction(channel_id, message_id, emoji));
    co_await request(std::move(route));
}

net::awaitable<void> HTTPClient::delete_reaction(Snowflake channel_id, Snowflake message_id, EmojiValue emoji,
                                                 Snowflake user_id) {
    auto params = reaction(channel_id, message_id, emoji);
    // Extends the shared map with the one name that only this path has. With the default the path
    // ends in "/@me", the same one add_reaction uses.
    params["user_id"] = user_id.str();
    auto route =
        _route("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/{user_id}", std::move(params));
    co_await request(std::move(route));
}

// Pages like get_messages, but with an `after` cursor only, and it skips an empty id in the same
// way.
net::awaitable<Json> HTTPClient::get_reaction_users(Snowflake channel_id, Snowflake message_id, EmojiValue emoji,
                                                    int limit, std::optional<Snowflake> after) {
    net::QueryParams query{{"limit", std::to_string(limit)}};
    if (after && after->nonempty()) query.emplace_back("after", after->str());
    auto route = _route("GET", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}",
                        reaction(channel_id, message_id, emoji));
    co_return co_await request(std::move(route), std::nullopt, std::nullopt, std::move(query));
}

// The three deletions differ in how far their path goes: "/reactions" clears the whole message,
// one more segment narrows it to an emoji, and a further one to a single user's reaction.
net::awaitable<void> HTTPClient::delete_all_reactions(Snowflake channel_id, Snowflake message_id) {
    auto route =
        _route("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions", message(channel_id, message_id));
    co_await request(std::move(route));
}

net::awaitable<void> HTTPClient::delete_all_reactions_for_emoji(Snowflake channel_id, Snowflake message_id,
                                                                EmojiValue emoji) {
    auto route = _route("DELETE", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}",
                        reaction(channel_id, message_id, emoji));
    co_await request(std::move(route));
}

}  // namespace corvane
