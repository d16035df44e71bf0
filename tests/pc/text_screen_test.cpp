/*
 * Checks the text screen through its public calls, reading cells, attributes and the cursor back
 * afterwards. Each test starts on a fresh 25-row screen. Cursor moves and cursor text count from 1
 * inside the window, while the helpers that read rows, cells and attributes count from 1 on the
 * whole screen, so many expectations convert between the two. The last tests write into the shared
 * screen record directly and follow the log kept after a text mode reset.
 */
#include "pc/text_screen.h"

#include <gtest/gtest.h>

#include "testing/screen_helpers.h"

namespace {

class TextScreenTest : public ::testing::Test {
protected:
    void SetUp() override { freshScreen(25); }
};

TEST_F(TextScreenTest, WindowPositionsAreRelativeAndMovesOutsideAreIgnored) {
    setWindow(1, 3, 80, 25);
    EXPECT_EQ(cursorText(), "1,1");
    EXPECT_EQ(textScreen().cursorRow, 3);
    struct Move {
        int col, row;
        const char* expected;
    } moves[] = {
        {80, 23, "80,23"}, {0, 5, "80,23"}, {81, 5, "80,23"}, {5, 0, "80,23"}, {5, 24, "80,23"}, {5, 12, "5,12"},
    };
    // The moves run in order on one cursor: the first puts it at 80,23, the last cell of this
    // 23-row window, and the four that follow must leave it there.
    for (const Move& m : moves) {
        gotoWindowXY(m.col, m.row);
        EXPECT_EQ(cursorText(), m.expected) << m.col << "," << m.row;
    }
    // Window row 12 under a top of 3 is screen row 3 + 12 - 1 = 14.
    EXPECT_EQ(textScreen().cursorRow, 14);
}

TEST_F(TextScreenTest, InvalidWindowsAreIgnored) {
    setWindow(10, 5, 70, 20);
    gotoWindowXY(3, 4);
    struct Rect {
        int left, top, right, bottom;
    } bad[] = {{20, 5, 10, 20}, {1, 20, 80, 5}, {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}};
    for (const Rect& r : bad) {
        setWindow(r.left, r.top, r.right, r.bottom);
        const TextScreen& s = textScreen();
        EXPECT_EQ(s.winLeft, 10);
        EXPECT_EQ(s.winBottom, 20);
        EXPECT_EQ(cursorText(), "3,4");
    }
}

TEST_F(TextScreenTest, WritingWrapsAtTheRightEdgeAndScrollsOnlyTheWindow) {
    screenWriteText("top row");
    setWindow(1, 3, 80, 5);
    setTextAttribute(0x1E);
    // The 240 letters fill all three window rows and the wrap after the last 'c' scrolls once,
    // which pushes the 'a' row out and leaves the bottom row for "dd".
    screenWriteText(std::string(80, 'a') + std::string(80, 'b') + std::string(80, 'c') + "dd");
    EXPECT_EQ(rowText(1), "top row");
    EXPECT_EQ(rowText(3), std::string(80, 'b'));
    EXPECT_EQ(rowText(4), std::string(80, 'c'));
    EXPECT_EQ(rowText(5), "dd");
    EXPECT_EQ(attrAt(5, 79), 0x1E);   // the scrolled-in row is blank in the current attribute
    EXPECT_EQ(rowText(6), "");
    EXPECT_EQ(cursorText(), "3,3");
}

TEST_F(TextScreenTest, ControlCharactersMoveWithoutErasing) {
    setWindow(5, 2, 40, 10);
    // Two backspaces go from window column 4 to 2, so X replaces b and c survives.
    screenWriteText("abc\b\bX");
    EXPECT_EQ(cellText(2, 5, 3), "aXc");
    screenWriteText("\r\b\bY");   // backspace stops at the window's left edge
    EXPECT_EQ(cellText(2, 5, 3), "YXc");
    screenWriteText("\nZ");        // line feed keeps the column
    // Y left the cursor at window column 2, which is screen column 6 with the left edge at 5.
    EXPECT_EQ(cellText(3, 6, 1), "Z");
    uint32_t bells = textScreen().bells;
    screenWriteText("\a\x1b\x01");
    EXPECT_EQ(textScreen().bells, bells + 1);
    EXPECT_EQ(cellText(3, 7, 2), "\x1b\x01");   // every other code is a glyph
}

TEST_F(TextScreenTest, ClearsUseTheCurrentAttribute) {
    screenWriteText(std::string(80 * 4, 'x'));
    setWindow(11, 2, 20, 3);
    setTextAttribute(0x40);
    clearWindow();
    EXPECT_EQ(cellText(2, 10, 12), "x          x");
    EXPECT_EQ(attrAt(3, 20), 0x40);
    EXPECT_EQ(cursorText(), "1,1");
    setWindow(1, 4, 80, 4);
    gotoWindowXY(75, 1);
    setTextAttribute(0x07);
    clearToEndOfLine();
    EXPECT_EQ(rowText(4), std::string(74, 'x'));
    EXPECT_EQ(cursorText(), "75,1");
}

TEST_F(TextScreenTest, ColourAndBackgroundFollowTheAttributeRules) {
    // A foreground of 16 or more sets the blink bit 0x80 and one below 16 clears it: 20 on 0x17
    // gives 0x80 + 0x10 + 4 = 0x94. A background keeps blink and foreground and uses the low three
    // bits of the colour, so 12 on 0x0E gives 0x4E.
    struct Case {
        uint8_t start;
        int colour;
        bool background;
        uint8_t expected;
    } cases[] = {
        {0x07, 14, false, 0x0E},  {0x17, 16 + 4, false, 0x94}, {0x94, 3, false, 0x13},
        {0x07, 31, false, 0x8F},  {0x8E, 5, true, 0xDE},       {0x0E, 12, true, 0x4E},
    };
    for (const Case& c : cases) {
        setTextAttribute(c.start);
        if (c.background) {
            setTextBackground(c.colour);
        } else {
            setTextColour(c.colour);
        }
        EXPECT_EQ(textAttribute(), c.expected) << int(c.start) << " " << c.colour;
    }
}

TEST_F(TextScreenTest, WriteCellAtCursorNeitherMovesNorScrolls) {
    gotoWindowXY(80, 25);
    writeCellAtCursor('Q', 0x4F);
    EXPECT_EQ(charAt(25, 80), 'Q');
    EXPECT_EQ(attrAt(25, 80), 0x4F);
    EXPECT_EQ(cursorText(), "80,25");
    EXPECT_EQ(rowText(24), "");
}

TEST_F(TextScreenTest, TextModeResetClearsAndTakesTheWholeScreen) {
    setWindow(1, 3, 80, 25);
    setTextAttribute(0x1F);
    screenWriteText("hello");
    textMode3(50);
    const TextScreen& s = textScreen();
    EXPECT_EQ(s.rows, 50);
    EXPECT_EQ(s.winTop, 1);
    EXPECT_EQ(s.winBottom, 50);
    EXPECT_EQ(textAttribute(), 7);
    EXPECT_EQ(rowText(3), "");
    EXPECT_EQ(cursorText(), "1,1");
}

TEST_F(TextScreenTest, RowsAreReadAndWrittenWhole) {
    screenWriteText("row one");
    Cell row[screenColumns];
    readScreenRow(1, row);
    writeScreenRow(7, row);
    EXPECT_EQ(rowText(7), "row one");
    readScreenRow(26, row);   // outside the screen: blanks
    EXPECT_EQ(row[0].ch, ' ');
    writeScreenRow(0, row);
    writeScreenRow(26, row);
    EXPECT_EQ(screenRowText(3), std::string(80, ' '));
}

// The record is public; whatever its fields hold, writing stays in the
// screen (the sanitizer build checks the bounds).
TEST_F(TextScreenTest, NeverWritesOutsideTheScreenWhateverTheFieldsHold) {
    // A reference to the live record, so these assignments get past the checks in setWindow and
    // gotoWindowXY.
    TextScreen& s = textScreen();
    s.cursorRow = 99;
    s.cursorCol = -4;
    s.winBottom = 70;
    s.winLeft = 0;
    screenWriteText("ab\r\n");
    writeCellAtCursor('z', 7);
    clearToEndOfLine();
    EXPECT_LE(s.cursorRow, s.rows);
    EXPECT_GE(s.cursorCol, 1);
    s.rows = 0;
    s.winTop = 40;
    screenWriteText(std::string(200, 'q'));
    clearWindow();
    EXPECT_GE(s.rows, 1);
    EXPECT_LE(s.winBottom, s.rows);
}

TEST_F(TextScreenTest, LinesAfterATextModeResetAreLoggedWhenAsked) {
    setResetLogging(true);
    screenWriteText("before the reset\r\n");
    textMode3(25);
    screenWriteText("first\r\n\r\n");
    screenWriteText(std::string(80, 'w') + "tail");
    // A wrapped row goes on in the next: one line in the log.
    EXPECT_EQ(takeResetLog(false), "first\n\n" + std::string(80, 'w'));
    // Without true the unfinished row was held back; with it, that row comes out as a line of its
    // own, and taking it empties the log.
    EXPECT_EQ(takeResetLog(true), "tail\n");
    EXPECT_EQ(takeResetLog(true), "");
    // About 74,000 characters go in, well past the 16 KiB the log may hold, so older lines have to
    // go.
    for (int i = 0; i < 1000; ++i) screenWriteText(std::string(70, 'r') + std::to_string(i) + "\r\n");
    std::string log = takeResetLog(true);
    EXPECT_LE(log.size(), 16u * 1024u);   // the most recent lines only
    EXPECT_EQ(log.substr(log.size() - 5), "r999\n");
    setResetLogging(false);
}

}  // namespace
