/*
 * Answers --help and --version and turns other arguments into an error. handle_arguments picks the
 * case from argc and the first argument, writes to the streams its caller passes in and never
 * exits by itself: the status goes back to main, which returns it. usage_text supplies the same
 * text for --help and for the error.
 */
#include "app/command_line.hpp"

#include <string_view>

#ifndef GRAVLIN_VERSION
#error "GRAVLIN_VERSION comes from the CMake project version (app/CMakeLists.txt)"
#endif

namespace gravlin::app {

std::string usage_text() {
    // The raw string opens right before the first word and closes after a line break, so the
    // output has no blank first line and ends with a newline. A closing parenthesis followed by a
    // double quote inside the text would end the literal early.
    return R"(Usage: corvane-gravlin [--help | --version]

Copies a Discord server into a community on the Corvane chat service: channels and categories,
roles and permissions, custom emojis and stickers, the server's name, icon and banner, and the
message history of chosen channels. Started without options, it opens its menu and works in the
current folder.

Files in the current folder:
  config.yaml          settings and both bot tokens (written with defaults when missing; mode 0600)
  state.json           which target object stands for which source object
  state.json.journal   message mappings stored since state.json was last rewritten; copy, back up
                       and move it together with state.json
  migration.log        the log, appended
  migration-report.md  what the last copy of every channel's history did, channel by channel

Environment:
  CORVANE_API_URL         Corvane REST base URL (path ends in /v1)
  DISCORD_API_URL         Discord REST base URL (path ends in /api/v10)
  DISCORD_CDN_URL         Discord CDN base for emoji, sticker, icon, banner and avatar images
  DISCORD_MEDIA_URL       Discord media base (GIF stickers)
  CORVANE_CDN_URL         Corvane user-content image base
  CORVANE_STATIC_CDN_URL  Corvane static-asset image base
  NO_COLOR                plain output even on a terminal
  SSL_CERT_FILE           certificate bundle for https:// and wss:// peers instead of the system store

Options:
  --help      show this text
  --version   show the version

README.md in the source checkout describes the menu, the files and every setting.
)";
}

std::optional<int> handle_arguments(int argc, char** argv, std::ostream& out, std::ostream& err) {
    // Also covers an argc of 0, so argv[1] is read only when it exists.
    if (argc < 2) return std::nullopt;
    const std::string_view arg = argv[1];
    // One option at a time: anything after it would be silently ignored otherwise.
    if (argc == 2 && arg == "--help") {
        out << usage_text();
        return 0;
    }
    if (argc == 2 && arg == "--version") {
        out << "corvane-gravlin " << GRAVLIN_VERSION << '\n';
        return 0;
    }
    // Names the argument at fault: "foo" alone or "foo --help" reports foo, while "--help foo"
    // reports foo as well, because there the first argument is a known option and the second is
    // the surplus one.
    const std::string_view unknown = argc == 2 || (arg != "--help" && arg != "--version") ? arg : argv[2];
    err << "Unknown option: " << unknown << "\n\n" << usage_text();
    return 2;
}

}  // namespace gravlin::app
