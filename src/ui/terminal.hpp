#pragma once
// The few terminal facts and switches the console needs: is a descriptor a terminal, how wide
// is it, colour allowed, echo off for hidden input. Echo changes are remembered so that an
// interrupt handler can put the terminal back (restore_terminal_from_signal is async-signal-safe).
namespace gravlin::ui {

bool is_terminal(int fd);
// Columns of the terminal on `fd`; 80 when unknown.
int terminal_width(int fd);
// True when `fd` is a terminal and NO_COLOR is unset.
bool colour_allowed(int fd);

// Turns echo off on `fd` for as long as it lives (nothing when `fd` is no terminal).
class EchoOff {
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_ = -1;
};

// Restores the terminal settings an EchoOff changed, if one is active. Safe in a signal handler.
void restore_terminal_from_signal() noexcept;

}  // namespace gravlin::ui
