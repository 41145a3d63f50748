/*
 * Turns a permission mask into readable text by testing its 64 bits from the lowest up and looking
 * each set one up in a table whose position is the bit number. A set bit is never dropped: without
 * a name it is written as its number.
 */
#include "src/core/permission_names.hpp"

#include <array>
#include <string_view>

namespace gravlin {

namespace {

// Indexed by bit; an empty name is a bit without a published meaning.
constexpr std::array<std::string_view, 51> PERMISSION_BIT_NAMES = {
    "Create Invite",
    "Kick Members",
    "Ban Members",
    "Administrator",
    "Manage Channels",
    "Manage Server",
    "Add Reactions",
    "View Audit Log",
    "Priority Speaker",
    "Video",
    "View Channels",
    "Send Messages",
    "Send Text-to-Speech Messages",
    "Manage Messages",
    "Embed Links",
    "Attach Files",
    "Read Message History",
    "Mention Everyone",
    "Use External Emojis",
    "View Server Insights",
    "Connect",
    "Speak",
    "Mute Members",
    "Deafen Members",
    "Move Members",
    "Use Voice Activity",
    "Change Nickname",
    "Manage Nicknames",
    "Manage Roles",
    "Manage Webhooks",
    "Manage Expressions",
    "Use Application Commands",
    "Request to Speak",
    "Manage Events",
    "Manage Threads",
    "Create Public Threads",
    "Create Private Threads",
    "Use External Stickers",
    "Send Messages in Threads",
    "Use Activities",
    "Timeout Members",
    "View Creator Monetization Analytics",
    "Use Soundboard",
    "Create Expressions",
    "Create Events",
    "Use External Sounds",
    "Send Voice Messages",
    "",
    "",
    "Create Polls",
    "Use External Apps",
};

}  // namespace

std::string permission_names(std::uint64_t bits) {
    std::string out;
    for (unsigned bit = 0; bit < 64; ++bit) {
        // The shift binds tighter than the &, so this tests one bit. A mask with bits 3 and 28 set
        // gives "Administrator, Manage Roles".
        if (!(bits >> bit & 1ULL)) continue;
        if (!out.empty()) out += ", ";
        // The table ends at bit 50, so the size test has to come before the lookup. Bit 60 is past
        // the end and reads "bit 60".
        if (bit < PERMISSION_BIT_NAMES.size() && !PERMISSION_BIT_NAMES[bit].empty())
            out += PERMISSION_BIT_NAMES[bit];
        else
        {
            out += "bit ";
            out += std::to_string(bit);
        }
    }
    return out;
}

}  // namespace gravlin
