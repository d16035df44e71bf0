/*
 * Feeds strings of bytes to the local screen's ANSI interpreter and reads the result back from the
 * text screen model: characters, attributes, cursor and window. A sequence that is not yet
 * complete is held in ansi.ansiPending between calls, so what one feed leaves behind changes how
 * the next is read. Loops over cases therefore run SetUp again before each one. The cursor is
 * given as "column,row" relative to the window, while rowText, charAt and attrAt count rows of the
 * whole screen; the two differ as soon as the window does not start at row 1.
 */
#include "output/local_screen.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "output/output_helpers.h"
#include "testing/screen_helpers.h"
#include "pc/text_screen.h"

namespace {

const std::string E = "\x1b";

class LocalScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshOutputDoor();
        setWindow(1, 1, 80, 25);
    }
};

// One script: the cursor placed first (window-relative), bytes fed, then
// the row's text from column 1 and the cursor checked.
struct Script {
    const char* name;
    int col, row;
    std::string bytes;
    int checkRow;
    std::string rowTextExpected;
    const char* cursor;
};

// A sequence that is not understood comes out as text, ESC included, and moves the cursor by its
// length. "ESC [100A" does both: six characters bring the cursor to column 7, then it goes up one
// row. A position outside 80 columns or the page of 24 rows is ignored whole, not clamped, whereas
// the relative moves stop at the edge. A saved position serves one "u"; the second leaves the
// cursor at 2,2. Tab stops are the multiples of 8 up to 72, and from 72 on a tab starts the next
// row.
TEST_F(LocalScreenTest, SequencesAndTheirEdgeCases) {
    const Script scripts[] = {
        {"second ESC writes both", 1, 1, E + E + "[2J", 1, E + E + "[2J", "6,1"},
        {"ESC [J does nothing", 1, 1, "ab" + E + "[J", 1, "ab", "3,1"},
        {"ESC [2J clears", 1, 1, "ab" + E + "[2J", 1, "", "1,1"},
        {"three digits come out as text, then up 1", 1, 5, E + "[100A", 5, E + "[100A", "7,4"},
        {"column above 80 ignored", 3, 3, E + "[5;90H", 3, "", "3,3"},
        {"row above page length ignored", 3, 3, E + "[25;9H", 3, "", "3,3"},
        {"empty row counts 1", 3, 3, E + "[;5H", 3, "", "5,1"},
        {"f like H", 3, 3, E + "[4;6f", 3, "", "6,4"},
        {"H without parameters", 3, 3, E + "[H", 3, "", "1,1"},
        {"u before s", 4, 4, E + "[u", 4, "", "4,4"},
        {"s then u twice", 4, 4, E + "[s" + E + "[9;9H" + E + "[u" + E + "[2;2H" + E + "[u", 4, "", "2,2"},
        {"up stops at row 1", 5, 5, E + "[30A", 5, "", "5,1"},
        {"up by default 1", 5, 5, E + "[A", 5, "", "5,4"},
        {"down stops at the last row", 5, 5, E + "[99B", 5, "", "5,25"},
        {"down 2", 5, 5, E + "[2B", 5, "", "5,7"},
        {"right stops at 80", 5, 5, E + "[99C", 5, "", "80,5"},
        {"right by default 1", 5, 5, E + "[C", 5, "", "6,5"},
        {"left stops at 1", 5, 5, E + "[99D", 5, "", "1,5"},
        {"left 2", 5, 5, E + "[2D", 5, "", "3,5"},
        {"unknown final is text", 1, 1, E + "[5x", 1, E + "[5x", "5,1"},
        {"stray [ is text", 1, 1, E + "[1[", 1, E + "[1[", "5,1"},
        {"ESC then letter is text", 1, 1, E + "Q", 1, E + "Q", "3,1"},
        {"no parameter after ESC [ letters", 1, 1, E + "[?25h", 1, E + "[?25h", "7,1"},
        {"tab from 1", 1, 2, "\t", 2, "", "8,2"},
        {"tab from 8", 8, 2, "\t", 2, "", "16,2"},
        {"tab from 71", 71, 2, "\t", 2, "", "72,2"},
        {"tab from 79", 79, 2, "\t", 2, "", "1,3"},
        {"tab from 72 starts a line", 72, 2, "\t", 2, "", "1,3"},
        {"tab from 75", 75, 2, "\t", 2, "", "1,3"},
        {"tab from 80", 80, 2, "\t", 2, "", "1,3"},
        {"backspace blanks", 1, 2, "abc\b", 2, "ab", "3,2"},
        {"backspace at column 1 of row 1", 1, 1, "\b", 1, "", "1,1"},
        {"bell is silent", 1, 1, "a\ab", 1, "ab", "3,1"},
        {"vertical tab", 9, 9, "\v", 9, "", "1,1"},
        {"carriage return", 9, 9, "ab\r", 9, "        ab", "1,9"},
        {"line feed keeps the column", 9, 9, "ab\n", 9, "        ab", "11,10"},
    };
    for (const Script& s : scripts) {
        SetUp();
        gotoWindowXY(s.col, s.row);
        feed(s.bytes);
        EXPECT_EQ(rowText(s.checkRow), s.rowTextExpected) << s.name;
        EXPECT_EQ(cursorText(), s.cursor) << s.name;
        // Nothing may stay held back, neither after a sequence that was carried out nor after one
        // written as text.
        EXPECT_TRUE(ansi.ansiPending.empty()) << s.name;
    }
}

TEST_F(LocalScreenTest, BackspaceAtColumnOneBlanksTheEndOfTheRowAbove) {
    gotoWindowXY(80, 4);
    feed("Z");
    // Writing in column 80 has already wrapped the cursor to the next row, so the backspace has to
    // go back up to reach the "Z".
    ASSERT_EQ(cursorText(), "1,5");
    feed("\b");
    EXPECT_EQ(charAt(4, 80), ' ');
    EXPECT_EQ(cursorText(), "80,4");
}

// The attribute is the PC's: foreground with its bright bit in the low four bits, background in
// the next three, blink in the top one.
struct Colour {
    const char* name;
    std::string bytes;
    uint8_t attr;   // of the last character written
};

// Reverse stays on, and each later colour sequence swaps again. After ESC [7m the attribute is
// 0x70; red foreground makes it 0x74, and the swap turns that into 0x47. A second 7, or a 38 that
// sets no colour, just swaps 0x70 back to 0x07. The ANSI numbers are not the PC's: 31 becomes 4
// and 34 becomes 1.
TEST_F(LocalScreenTest, RenditionSetsTheColoursAndReverseSwapsAgain) {
    const Colour cases[] = {
        {"bold yellow", E + "[1;33mA", 0x0E},
        {"red on blue", E + "[31;44mA", 0x14},
        {"reset by ESC [m", E + "[1;31;42m" + E + "[mA", 0x07},
        {"reset by ESC [0m", E + "[1;31;42m" + E + "[0mA", 0x07},
        {"bold stays set across colours", E + "[1;32mA" + E + "[34mB", 0x09},
        {"blink", E + "[5;36mA", 0x83},
        {"reverse", E + "[7mX", 0x70},
        {"reverse swapped again by the next colour", E + "[7mX" + E + "[31mY", 0x47},
        {"reverse swap without a new colour", E + "[7mX" + E + "[7mY", 0x07},
        {"other values do nothing", E + "[4;8;90mA", 0x07},
        {"38 sets the change flag only", E + "[7mX" + E + "[38mY", 0x07},
        {"empty parameter counts as reset", E + "[1;31m" + E + "[;32mA", 0x02},
    };
    for (const Colour& c : cases) {
        SetUp();
        feed(c.bytes);
        // The cursor stands one column past the last character written.
        int col = windowX() - 1;
        EXPECT_EQ(attrAt(1, col), c.attr) << c.name;
    }
}

// ESC, "[" and 48 digits make 50 bytes, which are still held. The 51st byte passes the limit and
// all of them go to the screen as text.
TEST_F(LocalScreenTest, PendingTextLongerThanFiftyIsWrittenOut) {
    feed(E + "[" + std::string(48, '1'));
    EXPECT_EQ(ansi.ansiPending.size(), 50u);
    EXPECT_EQ(rowText(1), "");
    feed(";");
    EXPECT_TRUE(ansi.ansiPending.empty());
    EXPECT_EQ(rowText(1), E + "[" + std::string(48, '1') + ";");
}

// The halves join to ESC [1;31m, so "B" is bright red and no part of the sequence shows.
TEST_F(LocalScreenTest, ASequenceSplitOverTwoTextsIsStillRecognised) {
    feed("a" + E + "[1;3");
    feed("1mB");
    EXPECT_EQ(rowText(1), "aB");
    EXPECT_EQ(attrAt(1, 2), 0x0C);
}

// The background is blue throughout, so a clear or scroll that used the current colour would leave
// 0x17 instead of 0x07.
TEST_F(LocalScreenTest, ClearsUseABlackBackground) {
    feed(E + "[44m" + std::string(10, 'x'));
    gotoWindowXY(4, 1);
    feed(E + "[K");
    EXPECT_EQ(rowText(1), "xxx");
    EXPECT_EQ(attrAt(1, 5), 0x07);
    feed("\r\n");
    EXPECT_EQ(attrAt(2, 1), 0x07);
    gotoWindowXY(1, 25);
    feed("\n");   // the row scrolled in is black
    EXPECT_EQ(attrAt(25, 40), 0x07);
    feed("y\f");
    EXPECT_EQ(rowText(24), "");
    EXPECT_EQ(attrAt(10, 10), 0x07);
    EXPECT_EQ(cursorText(), "1,1");
}

// Row n holds five times the letter n places after "a": row 1 "b", row 9 "j", row 25 "z". The full
// window is set first because a partial clear leaves a smaller one.
void fillRows() {
    setWindow(1, 1, 80, 25);
    for (int row = 1; row <= 25; ++row) {
        gotoWindowXY(1, row);
        screenWriteText(std::string(5, static_cast<char>('a' + row)));
    }
}

// The first window starts at the screen row numbered like the cursor's
// window row; the window is then left at the caller's page.
TEST_F(LocalScreenTest, PartialClearsWithTheStatusLineLeaveTheWindowAtThePage) {
    dropFile.statusLineOn = 1;
    fillRows();
    setWindow(1, 3, 80, 25);
    gotoWindowXY(3, 10);   // screen row 12
    feed(E + "[0J");
    EXPECT_EQ(rowText(9), "jjjjj");
    EXPECT_EQ(rowText(10), "");
    EXPECT_EQ(rowText(24), "");
    EXPECT_EQ(rowText(25), "zzzzz");   // past the caller's page of 24
    EXPECT_EQ(textScreen().winTop, 1);
    EXPECT_EQ(textScreen().winBottom, 24);
    EXPECT_EQ(cursorText(), "3,10");
    fillRows();
    setWindow(1, 3, 80, 25);
    // Window row 5 is screen row 7 here, yet the clear ends at screen row 5 and row 6 keeps its
    // text.
    gotoWindowXY(2, 5);
    feed(E + "[1J");
    EXPECT_EQ(rowText(3), "");
    EXPECT_EQ(rowText(5), "");
    EXPECT_EQ(rowText(6), "ggggg");
    EXPECT_EQ(cursorText(), "2,5");
}

// Without the status line the clear of the local window takes the whole
// screen, so a partial clear clears everything.
TEST_F(LocalScreenTest, PartialClearsWithoutTheStatusLineClearTheScreen) {
    fillRows();
    gotoWindowXY(3, 10);
    feed(E + "[0J");
    EXPECT_EQ(rowText(2), "");
    EXPECT_EQ(rowText(25), "");
    EXPECT_EQ(textScreen().winBottom, 24);
    EXPECT_EQ(cursorText(), "3,10");
}

// Unlike the partial clears, a full clear leaves the window at rows 3 to 25, so the cursor's 1,1
// is screen row 3.
TEST_F(LocalScreenTest, ClearWindowWithTheStatusLineKeepsRowsOneAndTwo) {
    dropFile.statusLineOn = 1;
    setWindow(1, 3, 80, 25);
    feed("text" + E + "[2J");
    EXPECT_EQ(textScreen().winTop, 3);
    EXPECT_EQ(textScreen().winBottom, 25);
    EXPECT_EQ(cursorText(), "1,1");
    EXPECT_EQ(rowText(3), "");
}

// The window has 23 rows, but the move is limited to the 25 of the screen. Down 9 from row 20 is
// cut to 25, which lies outside the window, so the cursor stays; down 2 reaches row 22, which is
// inside.
TEST_F(LocalScreenTest, DownStopsAtTheScreenRowsEvenBelowTheWindow) {
    setWindow(1, 3, 80, 25);
    gotoWindowXY(5, 20);
    feed(E + "[9B");   // row 25 of the window is below it: no move
    EXPECT_EQ(cursorText(), "5,20");
    feed(E + "[2B");
    EXPECT_EQ(cursorText(), "5,22");
}

// Each call takes the next parameter off the pending text, and -1 means that none is left. An
// empty parameter before a later number counts as 0, so ";7" gives 0 and 7, but separators alone
// give -1 at once. So does a number of four digits.
TEST_F(LocalScreenTest, NextParamTakesEachParameterOnce) {
    struct Case {
        std::string pending;
        std::vector<int> params;
    } cases[] = {
        {E + "[", {-1}},
        {E + "[12;3", {12, 3, -1}},
        {E + "[;7", {0, 7, -1}},
        {E + "[;;", {-1}},
        {E + "[5;;6", {5, 0, 6, -1}},
        {E + "[1234", {-1, -1}},
    };
    for (const Case& c : cases) {
        SetUp();
        ansi.ansiPending = c.pending;
        // The ESC is left out of the failure message.
        for (int expected : c.params) EXPECT_EQ(nextAnsiParam('m'), expected) << c.pending.substr(1);
    }
}

}  // namespace
