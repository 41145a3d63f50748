/*
 * Answers the privacy questions asked before a history copy and words the one about private
 * threads. A source channel is judged by its own overwrites first and by its category's when it
 * has none for everyone, a target by the raw JSON the writer returned.
 */
#include "src/ui/history_checks.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "src/core/channel_privacy.hpp"
#include "src/json_text.hpp"
#include "src/ui/prompt.hpp"

namespace gravlin {

using Json = nlohmann::ordered_json;

net::awaitable<bool> source_is_private(DiscordReader& reader, discord::Channel source) {
    std::vector<discord::PermissionOverwrite> category;
    const auto category_id = source.category_id();
    if (!everyone_overwrite(source.permission_overwrites, reader.server_id()) && category_id) {
        // The exception is carried out of the handler so that cancellation can be told from an
        // ordinary read failure. With an ordinary failure `category` stays empty.
        std::exception_ptr failure;
        try {
            discord::Channel parent;
            parent = co_await reader.get_channel(*category_id);
            category = std::move(parent.permission_overwrites);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // Only a warning hangs on this: a category that cannot be read must not stop the copy.
        if (failure && net::is_cancellation(failure)) std::rethrow_exception(failure);
    }
    co_return is_private_channel(source.permission_overwrites, category, reader.server_id());
}

bool hidden_from_everyone(const Json& target, const std::string& community_id) {
    auto it = target.find("permission_overwrites");
    if (it == target.end() || !it->is_array()) return false;
    for (const auto& o : *it) {
        // The role is matched by the community id, compared as text. Malformed entries are
        // skipped, and the first match decides the result.
        if (!o.is_object() || !o.contains("id") || id_text(o["id"]) != community_id) continue;
        const auto deny = o.find("deny");
        if (deny == o.end()) return false;
        // The permission bits may come as a decimal string or as an unsigned number, and both are
        // judged as text. A missing or differently typed value counts as not hidden.
        if (deny->is_string()) return denies_viewing(deny->get<std::string>());
        if (deny->is_number_unsigned()) return denies_viewing(std::to_string(deny->get<std::uint64_t>()));
        return false;
    }
    return false;
}

std::string private_threads_text(int count) {
    return std::to_string(count) + (count == 1 ? " private thread" : " private threads");
}

bool ask_private_threads(ui::Console& console, int count) {
    console.blank_line();
    const std::string where = count == 1 ? " into its public channel?" : " into their public channels?";
    return ui::confirm(console, ui::Text("Copy " + private_threads_text(count) + where), false);
}

}  // namespace gravlin
