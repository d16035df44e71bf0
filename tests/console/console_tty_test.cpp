/*
 * Checks the terminal console by feeding its output to an emulated terminal and comparing the
 * result with the shared PC text screen. Most tests go through Rig: they change the screen,
 * refresh the console into a pipe, and hand the drained bytes to the terminal. The notice and bell
 * tests call renderScreen directly with their own TtyFrame and clock value, so they need neither a
 * descriptor nor real time. The screen is global, so the fixture starts it afresh at 25 rows
 * before each test.
 */
#include "console/console_tty.h"

#include <chrono>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "support/vterm_helpers.h"
#include "host/cp437.h"
#include "pc/keyboard.h"
#include "testing/screen_helpers.h"
#include "pc/text_screen.h"

namespace {

// PC colour number to the ANSI index the terminal keeps (8-15 bright).
int ansiIndex(int pc) {
    // The two palettes swap the red and blue bits, so PC blue 1 becomes ANSI 4. Bit 3 means bright
    // in both and is added back: PC yellow 14 gives map[6] + 8 = 11.
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return map[pc & 7] + (pc & 8);
}

// Joins one console to one emulated terminal of the same size. The console is declared last and so
// destroyed first, while the pipe whose descriptor it was given still exists.
struct Rig {
    Rig(int rows, int columns) : terminal(rows, columns) {
        console.reset(makeTtyConsole(pipe.writeFd, rows, columns, false));
    }
    // A forced refresh, fed to the terminal; returns what was written.
    std::string refresh(bool force = true) {
        console->refresh(force);
        std::string out = pipe.drain();
        terminal.write(out);
        return out;
    }
    CapturePipe pipe;
    TestTerminal terminal;
    std::unique_ptr<Console> console;
};

// Every cell of the terminal rows [first, last] against screen rows from
// screenFirst, glyph, colours and blink.
void expectRowsMatch(const TestTerminal& t, int first, int last, int screenFirst) {
    const TextScreen& s = textScreen();
    for (int row = first; row <= last; ++row) {
        for (int col = 1; col <= 80; ++col) {
            // Terminal and screen rows count from 1, cells from 0. With first 3 and screenFirst 4,
            // terminal row 3 is compared with cells[3], which is screen row 4.
            const Cell& c = s.cells[screenFirst + row - first - 1][col - 1];
            ASSERT_EQ(t.codePoint(row, col), cp437ToUnicode(c.ch)) << row << "," << col;
            ASSERT_EQ(t.fgIndex(row, col), ansiIndex(c.attr & 15)) << row << "," << col;
            // Only three bits are background, because the test runs with blinking on and bit 7 of
            // the attribute is then the blink flag checked below.
            ASSERT_EQ(t.bgIndex(row, col), ansiIndex((c.attr >> 4) & 7)) << row << "," << col;
            ASSERT_EQ(t.blink(row, col), (c.attr & 0x80) != 0) << row << "," << col;
        }
    }
}

// The fixed seed gives the same picture on every run, so a failure can be repeated.
void fillRandom(unsigned seed) {
    std::mt19937 random(seed);
    TextScreen& s = textScreen();
    for (int row = 0; row < s.rows; ++row) {
        for (int col = 0; col < 80; ++col) {
            s.cells[row][col] = Cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        }
    }
    // The cells were stored directly, past the screen's own writing functions, so the change count
    // has to be raised here.
    ++s.changes;
}

class ConsoleTtyTest : public ::testing::Test {
protected:
    void SetUp() override { freshScreen(25); }
};

TEST_F(ConsoleTtyTest, AFullScreenOfEveryGlyphAndColourArrivesExactly) {
    Rig rig(25, 80);
    fillRandom(1);
    gotoWindowXY(17, 9);
    // The write counter is not tied to one Rig, so tests compare it with an earlier reading and
    // not with a fixed number.
    const uint64_t writes = ttyConsoleWrites();
    rig.refresh();
    EXPECT_EQ(ttyConsoleWrites(), writes + 1);   // one write for the whole screen
    expectRowsMatch(rig.terminal, 1, 25, 1);
    EXPECT_EQ(rig.terminal.cursorRow(), 9);
    EXPECT_EQ(rig.terminal.cursorCol(), 17);
}

TEST_F(ConsoleTtyTest, OnlyTheDifferenceIsSent) {
    Rig rig(25, 80);
    fillRandom(2);
    rig.refresh();
    gotoWindowXY(40, 12);
    setTextAttribute(0x1E);
    screenWriteText("changed");
    std::string out = rig.refresh();
    // The screen has 2000 cells and seven of them changed. The bound of 80 bytes leaves room for
    // cursor and colour sequences but not for a redraw.
    EXPECT_LT(out.size(), 80u);
    expectRowsMatch(rig.terminal, 1, 25, 1);
    EXPECT_EQ(rig.refresh(), "");   // nothing changed: nothing written
}

TEST_F(ConsoleTtyTest, RefreshesAreCoalescedUnlessForced) {
    Rig rig(25, 80);
    rig.refresh();
    screenWriteText("a");
    rig.refresh(true);
    screenWriteText("b");
    // The "b" is held back, not lost: the forced refresh that follows sends it, and the terminal
    // row then reads "ab".
    EXPECT_EQ(rig.refresh(false), "");   // within 20 ms of the last one
    EXPECT_NE(rig.refresh(true), "");
    EXPECT_EQ(rig.terminal.rowUtf8(1), "ab");
}

TEST_F(ConsoleTtyTest, BlinkOffShowsBrightBackgrounds) {
    Rig rig(25, 80);
    setBlinkEnabled(false);
    // With blinking off, bit 7 counts as background brightness. The high four bits are 12, which
    // ansiIndex would turn into map[4] + 8 = 9, the value expected below.
    setTextAttribute(0xC1);   // blue on bright red
    screenWriteText("x");
    rig.refresh();
    EXPECT_EQ(rig.terminal.bgIndex(1, 1), 9);
    EXPECT_FALSE(rig.terminal.blink(1, 1));
}

TEST_F(ConsoleTtyTest, AShortTerminalKeepsTheStatusRowsAndFollowsTheCursor) {
    Rig rig(24, 80);
    fillRandom(3);
    setWindow(1, 3, 80, 25);
    // Window rows count from the window's top, so row 23 in a window starting at 3 is 3 + 23 - 1 =
    // 25.
    gotoWindowXY(5, 23);   // screen row 25
    rig.refresh();
    expectRowsMatch(rig.terminal, 1, 2, 1);
    // Rows 1 and 2 lie outside the window and stay in place, which leaves 22 terminal rows for the
    // 23 window rows. With the cursor on the last one, screen rows 4 to 25 are shown and row 3 is
    // out of view.
    expectRowsMatch(rig.terminal, 3, 24, 4);
    EXPECT_EQ(rig.terminal.cursorRow(), 24);
    gotoWindowXY(5, 1);    // screen row 3: the view goes back up
    rig.refresh();
    expectRowsMatch(rig.terminal, 3, 24, 3);
    EXPECT_EQ(rig.terminal.cursorRow(), 3);
}

TEST_F(ConsoleTtyTest, HiddenAndBlockCursorShapes) {
    Rig rig(25, 80);
    setCursorShape(CursorShape::hidden);
    rig.refresh();
    EXPECT_FALSE(rig.terminal.cursorVisible());
    setCursorShape(CursorShape::block);
    rig.refresh();
    EXPECT_TRUE(rig.terminal.cursorVisible());
}

// One frame is used for the three renders because it carries what was last shown. That is how the
// second render knows the notice is already up.
TEST_F(ConsoleTtyTest, ANarrowTerminalShowsANoticeThenThePictureWhenWidened) {
    TtyFrame frame;
    frame.termRows = 25;
    frame.termColumns = 60;
    screenWriteText("picture");
    std::string out;
    renderScreen(frame, textScreen(), out, 0);
    TestTerminal narrow(25, 60);
    narrow.write(out);
    EXPECT_NE(narrow.rowUtf8(1).find("80"), std::string::npos);
    out.clear();
    renderScreen(frame, textScreen(), out, 0);
    EXPECT_EQ(out, "");   // the notice is not repeated
    // Changing the width in the frame stands for a resize. The new terminal starts blank, so the
    // picture must come from this render's output alone.
    frame.termColumns = 100;
    TestTerminal wide(25, 100);
    renderScreen(frame, textScreen(), out, 0);
    wide.write(out);
    EXPECT_EQ(wide.rowUtf8(1), "picture");
}

// Going from 50 to 25 rows leaves terminal rows 26 to 50 with no screen row behind them. Row 40
// must be cleared although the screen no longer has such a row to compare.
TEST_F(ConsoleTtyTest, AShorterScreenBlanksTheRowsLeftBelowIt) {
    Rig rig(50, 80);
    textMode3(50);
    gotoWindowXY(1, 40);
    screenWriteText("row forty");
    rig.refresh();
    EXPECT_EQ(rig.terminal.rowUtf8(40), "row forty");
    textMode3(25);
    rig.refresh();
    EXPECT_EQ(rig.terminal.rowUtf8(40), "");
}

TEST_F(ConsoleTtyTest, BellRingsAtMostOncePerSecond) {
    TtyFrame frame;
    std::string out;
    // This first render draws the picture, so the later ones differ from it by little more than
    // the bell. At 6000 two BEL characters give one ring, and at 6500, only 500 ms later, a new
    // BEL gives none.
    renderScreen(frame, textScreen(), out, 5000);
    screenWriteText("\a\a");
    out.clear();
    renderScreen(frame, textScreen(), out, 6000);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
    screenWriteText("\a");
    out.clear();
    renderScreen(frame, textScreen(), out, 6500);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 0);
}

TEST_F(ConsoleTtyTest, ASpeakerToneRingsTheTerminalBell) {
    Rig rig(25, 80);
    rig.refresh();
    speakerTone(880);
    std::string out = rig.refresh();
    // The tone is switched off before the last refresh, which must then write nothing: neither a
    // second ring nor a changed cell.
    speakerOff();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
    EXPECT_EQ(rig.refresh(), "");
}

// Bulk output: the unforced refreshes after each line are paced, the
// forced one at the end leaves the exact picture.
TEST_F(ConsoleTtyTest, TenThousandLinesArePacedAndEndExact) {
    Rig rig(25, 80);
    rig.refresh();
    const uint64_t before = ttyConsoleWrites();
    const auto start = std::chrono::steady_clock::now();
    for (int line = 0; line < 10000; ++line) {
        setTextAttribute(static_cast<uint8_t>(line % 0x7F + 1));
        screenWriteText("line " + std::to_string(line) + " of the bulk output\r\n");
        rig.console->refresh(false);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // At least 20 ms lie between unforced writes, so the limit follows the measured time, with one
    // more for the first write. A loop of 100 ms may write at most 6 times, and a slower machine
    // is allowed more.
    EXPECT_LE(static_cast<double>(ttyConsoleWrites() - before), ms / 20.0 + 1.0);
    rig.terminal.write(rig.pipe.drain());
    rig.refresh();
    expectRowsMatch(rig.terminal, 1, 25, 1);
    // The last line also ended with a line feed, which scrolled it up to row 24 and left row 25
    // empty.
    EXPECT_EQ(rig.terminal.rowUtf8(24), "line 9999 of the bulk output");
}

}  // namespace
