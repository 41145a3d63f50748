/*
 * Asks the system about a terminal and switches its echo. EchoOff keeps the original settings in
 * file globals because a signal handler has no object to ask; the destructor and
 * restore_terminal_from_signal both write back that one saved copy.
 */
#include "src/ui/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace gravlin::ui {
namespace {

// Written before echo goes off and read by the interrupt handler: plain globals, flag last.
termios saved_settings{};
int saved_fd = -1;
volatile sig_atomic_t echo_is_off = 0;

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

int terminal_width(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

bool colour_allowed(int fd) {
    const char* no_color = std::getenv("NO_COLOR");
    return is_terminal(fd) && no_color == nullptr;
}

EchoOff::EchoOff(int fd) {
    if (fd < 0 || !is_terminal(fd)) return;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    saved_settings = t;
    saved_fd = fd;
    // Raised before the switch itself, so an interrupt between the two already finds complete
    // settings to restore.
    echo_is_off = 1;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        echo_is_off = 0;
        return;
    }
    fd_ = fd;
}

EchoOff::~EchoOff() {
    // fd_ is set only after echo really went off, so a constructor that returned early leaves
    // nothing to undo.
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &saved_settings);
    echo_is_off = 0;
}

void restore_terminal_from_signal() noexcept {
    if (echo_is_off) ::tcsetattr(saved_fd, TCSANOW, &saved_settings);
}

}  // namespace gravlin::ui
