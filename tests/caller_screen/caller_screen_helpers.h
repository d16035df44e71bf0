// A remote session on the demo board, in process, whose caller sits at a
// terminal of the VT100/xterm family (libvterm) that already shows a telnet
// client's own lines, the cursor below them. At every wait for input, and
// once more at the end, the caller's terminal is held against the door's
// local ANSI screen: characters, colours and the cursor must agree cell for
// cell. The status line is off, so both screens are 80 by 25.
//
//   CallerScreenSession s;
//   s.keys.pressExtended(59, 1000);        // F1 a second into the prompt
//   s.line.receiveAfter(2000, "hello\r");
//   EXPECT_EQ(s.run(), 0);
//   EXPECT_EQ(s.firstMismatch, "");
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "line/line_filters.h"
#include "support/vterm_helpers.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"

constexpr int callerRows = 25;
constexpr int callerColumns = 80;

// What a telnet client prints before the first byte of the door arrives.
extern const char telnetGreeting[];

// How the caller's terminal takes the door's bytes. plain: a +utf8 line,
// never probed, the terminal reading its UTF-8; the others sit behind a line whose charset the door finds: utf8 and cp437
// terminals answer the probe (after answerDelayMs), silent never answers
// and decodes CP437.
enum class CallerModel { plain, utf8, cp437, silent };

struct CallerScreenSession {
    CallerScreenSession();
    // The charset probe on: the line found by the door, the terminal of the
    // given model answering after the delay. Before run().
    void probedBy(CallerModel model, uint32_t answerDelayMs = 0);
    ~CallerScreenSession();
    CallerScreenSession(const CallerScreenSession&) = delete;
    CallerScreenSession& operator=(const CallerScreenSession&) = delete;

    // Start-up and the report on the demo board; the exit code.
    int run();
    // The board's text directory (host path), for extra display files.
    std::string textDir() const;
    // Names the caller and the board's top uploaders (the first of them
    // ranked first) for this session; the board gets its own back after it.
    void useNames(const std::string& caller, const std::vector<std::string>& uploaders);

    ScriptedKeyboard& keys;
    ScriptedLine line;
    // The plain model's +utf8 line over line.
    FilteredLine utf8Line{&line, false, false, true};
    TestTerminal terminal{callerRows, callerColumns};
    // Empty while the two screens agreed; else where they first differed,
    // with both screens.
    std::string firstMismatch;
    int comparisons = 0;
    // The caller's screen at each comparison, rows joined by newlines.
    std::vector<std::string> snapshots;
    // The filter of a probed line (null on a plain one).
    std::unique_ptr<FilteredLine> filter;
    CallerModel model = CallerModel::plain;
    uint32_t answerDelayMs = 0;

    // Called by the idle hook: flush, feed the caller's terminal, compare.
    void compareNow(bool cursorToo);

private:
    size_t fed_ = 0;
    bool closing_ = false;
    bool cleared_ = false;   // the door's first clear has reached the caller
    unsigned textModeResets_ = 0;
    // The board's files as they were before useNames, by path.
    std::vector<std::pair<std::string, std::string>> savedFiles_;
};

// The caller's screen rows as text (trailing blanks cut), joined by newlines.
std::string callerScreenText(const TestTerminal& terminal);
// The row (from 1) of the first row holding text, 0 when none does.
int rowHolding(const TestTerminal& terminal, const std::string& text);
