// The tty console's renderer: turns the difference between what the
// terminal shows and the screen model into one string of output.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "pc/text_screen.h"

struct TtyFrame {
    int termRows = 24;
    int termColumns = 80;
    bool valid = false;           // shown[] matches the terminal
    bool noticeShown = false;     // the too-narrow notice is on the terminal
    Cell shown[maxScreenRows][screenColumns];   // by terminal row
    bool rowKnown[maxScreenRows] = {};          // shown[t] is what the terminal has
    int drawnRows = 0;            // terminal rows that hold part of the picture
    int pinned = 0;               // status rows kept on top of a short terminal
    int cursorRow = 0, cursorCol = 0;           // where the terminal's cursor was left
    int viewTop = 1;              // first scrolled screen row under the pinned rows
    int lastAttr = -1;            // attribute of the terminal's SGR state; -1 unknown
    bool blinkMode = true;
    int shownShape = -1;
    uint32_t bellsSeen = 0;
    bool toneBell = false;        // a speaker tone started: ring like a BEL
    unsigned long long lastBellMs = 0;
};

// The screen row shown on terminal row t (from 1), 0 for none.
int screenRowOnTerminal(const TtyFrame& frame, const TextScreen& screen, int t);
// Appends to out what brings the terminal from frame to screen, and records
// the new picture in frame. nowMs paces the bell.
void renderScreen(TtyFrame& frame, const TextScreen& screen, std::string& out, unsigned long long nowMs);
// The SGR sequence of a PC attribute (16 colours; blink or bright background).
void appendAttributeSgr(std::string& out, uint8_t attr, bool blinkMode);

// The terminal sequences entering and leaving the console's picture.
extern const char ttyEnterSequence[];
extern const char ttyLeaveSequence[];

// A console on a terminal descriptor: fd is written to and read for keys.
// For tests, any descriptor (a pipe) with a size given by hand.
Console* makeTtyConsole(int fd, int termRows, int termColumns, bool ownsTerminal);
// How many writes the tty console has made (benchmarks).
uint64_t ttyConsoleWrites();
