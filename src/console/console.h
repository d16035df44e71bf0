// The sysop's console: where the text screen is shown. The tty backing
// mirrors it to the terminal; the none backing draws nothing and copies the
// lines written after a text-mode reset to standard error.
#pragma once

#include <string>

class Console {
public:
    virtual ~Console() = default;
    // Bring the terminal up to date with the screen model. Without force,
    // a refresh during bulk output may be put off (at most ~20 ms).
    virtual void refresh(bool force) = 0;
    // Put the terminal back as it was found. Safe to call more than once and
    // from a signal handler (it only writes and resets the terminal mode).
    virtual void restore() = 0;
    // The normal way out: a last forced refresh, the lines still owed, then
    // restore.
    virtual void close() {
        refresh(true);
        restore();
    }
    // A line for the sysop about a failure the session survives, kept out of
    // the picture: "zorvatop: " and the text on standard error.
    virtual void note(const std::string& text);
    // The descriptor the idle wait watches for keys; -1 when none.
    virtual int inputDescriptor() { return -1; }
};

Console& console();
void installConsole(Console* console);   // nullptr: the none console

// Chooses the backing from TOLVAR_CONSOLE (tty, none; default: tty when
// /dev/tty opens and is not the caller's line), installs it and the keyboard
// that goes with it.
void openConsole();
void closeConsole();

// The line note writes: "zorvatop: ", the CP437 text as UTF-8, a line end.
std::string noteLine(const std::string& text);
