// An independent terminal (libvterm) that reads what the tty console wrote,
// so its cells can be compared with the screen model.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;

class TestTerminal {
public:
    TestTerminal(int rows, int columns);
    ~TestTerminal();
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    void write(const std::string& bytes);
    uint32_t codePoint(int row, int col) const;   // from 1
    int fgIndex(int row, int col) const;          // 0-15, -1 not indexed
    int bgIndex(int row, int col) const;
    bool blink(int row, int col) const;
    bool bold(int row, int col) const;
    bool reverse(int row, int col) const;
    int cursorRow() const;                        // from 1
    int cursorCol() const;
    bool cursorVisible() const;
    std::string rowUtf8(int row) const;           // trailing blanks cut
    // The cell has the terminal's own background, never set by a colour.
    bool defaultBackground(int row, int col) const;
    // The terminal's own colours are black on white (xterm's default), not
    // white on black; set before anything is written.
    void useWhiteBackground();
    // What the terminal answered since the last call (a cursor-position
    // report to ESC [6n, for one).
    std::string takeAnswers();

private:
    VTerm* vt_;
    VTermScreen* screen_;
    int columns_;
    bool cursorVisible_ = true;
    std::string answers_;
    friend int onSetTermProp(int, void*, void*);
    friend void onTerminalOutput(const char*, size_t, void*);
};

// A pipe large enough for any refresh, read without blocking.
struct CapturePipe {
    int readFd = -1, writeFd = -1;
    CapturePipe();
    ~CapturePipe();
    std::string drain();
};
