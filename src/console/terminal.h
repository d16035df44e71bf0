// The sysop's terminal: /dev/tty in raw mode, its size, and the way back to
// the state it was found in.
#pragma once

#include <string>

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

// Opens /dev/tty; -1 when there is none. Does not change its mode.
int openTerminalDevice();
// True when fd is the same terminal as one of the caller's line settings
// (TOLVAR_COM<n>: stdio, fd:<N> or tty:<device>).
bool terminalIsCallerLine(int fd);
// True when both descriptors lead to the same terminal device.
bool sameTerminal(int a, int b);

// Saves the terminal's mode, puts it in raw mode, asks for Escape on Meta
// (DECSET 1036) and installs the resize handler. False when fd is no
// terminal.
bool enterRawMode(int fd, const std::string& enterSequence, const std::string& leaveSequence);
// Writes the leave sequence, turns 1036 back off and puts the saved mode
// back. Async-signal-safe (write and tcsetattr only) and safe to call more
// than once; a later enterRawMode arms it again.
void restoreTerminal();
bool terminalRaw();

TerminalSize terminalSize(int fd);
// True once after the terminal reported a resize (SIGWINCH).
bool takeResizeFlag();

// Writes all of data (retrying on interruption and short writes); false when
// the terminal is gone.
bool writeAll(int fd, const char* data, size_t size);
// The monotonic clock in milliseconds, for the console's own coalescing.
unsigned long long consoleClockMs();
