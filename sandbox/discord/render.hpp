#pragma once
// JSON replies of the stand-in Discord service in the API's own shapes (ids as decimal text,
// ISO timestamps, attachment URLs signed for the CDN). Pure functions over the Store.
#include <string>

#include "sandbox/discord/store.hpp"

namespace sandbox::discord {

// Signs attachment URLs: "{cdn}/attachments/{channel}/{id}/{filename}?ex=..&is=..&hm=..".
struct UrlSigner {
    std::string cdn_base;
    double ttl_seconds = 0;
    [[nodiscard]] std::string sign(Id channel_id, const StoredAttachment& a) const;
    // True when `ex` lies ahead and `hm` is the signature of the path and `ex`.
    [[nodiscard]] bool valid(const std::string& path, const std::string& ex, const std::string& hm) const;
};

std::string iso_time_of(Id snowflake);
Json render_user(const Store& store, Id user_id);
Json render_channel(const StoredChannel& channel);
// When a thread was last archived or unarchived, as the API writes it.
std::string archive_time_of(const StoredChannel& thread);
Json render_guild(const StoredGuild& guild);
// Without `content` (a bot lacking the message-content intent) the text and files are left
// out, snapshots included; ids, authors, references and threads still come.
Json render_message(const Store& store, const StoredChannel& channel, const StoredMessage& message,
                    const UrlSigner& signer, bool content = true);
// Message `index` of a generated history.
Json render_generated(const Store& store, const StoredChannel& channel, std::size_t index, bool content = true);

}  // namespace sandbox::discord
