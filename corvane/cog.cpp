/*
 * Sorts a cog's declared members by name and files them into its command and listener lists; the
 * load and unload hooks defined here finish at once.
 */
#include "corvane/cog.hpp"

#include <algorithm>

namespace corvane {

Cog::Cog(Bot& b, std::string name) : bot(b), name_(std::move(name)) {}

Cog::~Cog() = default;

net::awaitable<void> Cog::cog_load() { co_return; }

net::awaitable<void> Cog::cog_unload() { co_return; }

void Cog::discover(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.member_name < b.member_name; });
    for (auto& m : members) {
        if (m.member_name.starts_with("_")) continue;
        if (m.command) {
            // A later command of the same name overwrites the earlier one in its slot: members `a`
            // and `b` both registering "ping" leave one entry, at a's position, running b's
            // callback.
            auto same = std::find_if(commands_.begin(), commands_.end(),
                                     [&](const Command& c) { return c.name == m.command->name; });
            if (same != commands_.end())
                *same = std::move(*m.command);
            else
                commands_.push_back(std::move(*m.command));
        }
        if (m.listener_name && m.listener)
            listeners_.emplace_back(*m.listener_name, std::make_shared<const EventHandler>(std::move(m.listener)));
    }
}

std::ostream& operator<<(std::ostream& os, const Cog& cog) { return os << cog.to_string(); }

}  // namespace corvane
