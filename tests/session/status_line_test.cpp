// The two status rows: row 1's fixed columns, every page of row 2, the
// attributes, and that drawing never disturbs the door's window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/state.h"
#include "host/memory.h"
#include "pc/text_screen.h"
#include "session/status_line.h"

#include "support/sanitized.h"

namespace {

// Background times 16 plus foreground, from the colours in SetUp: 1 * 16 + 15. Change both
// together.
constexpr uint8_t statusAttr = 0x1F;   // white on blue
// The alert foreground 14 on the same background, plus 0x80 for blinking: 0x80 + 0x10 + 0x0E.
constexpr uint8_t alertAttr = 0x9E;    // yellow on blue, blinking

// The code under test works on global state, so SetUp rebuilds door and screen before each test.
// Expectations read the screen cells directly and are not limited by the current window.
class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come first, or they would wipe the settings made below.
        resetDoorState();
        resetTextScreen();
        textMode3(25);
        session.screenRows = 25;
        session.statusPage = 1;
        doorConfig.statusForeground = 15;
        doorConfig.statusBackground = 1;
        doorConfig.statusAlertForeground = 14;
        dropFile.statusLineOn = 1;
        dropFile.userName = "JOHN DOE";
        dropFile.userLocation = "SPRINGFIELD";
        dropFile.emulation = "ANS";
        dropFile.timeLeftSeconds = 3600;
        // The door's window begins at row 3, which keeps rows 1 and 2 for the status line.
        setWindow(1, 3, 80, 25);
    }

    static std::string row(int r) { return screenRowText(r); }
    // Columns count from 1 and both ends are included, so columns(1, 7, 36) is the 30 characters
    // from offset 6.
    static std::string columns(int r, int first, int last) {
        return row(r).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
    }
    static uint8_t attrAt(int r, int col) { return textScreen().cells[r - 1][col - 1].attr; }
    // The free-memory field: whole kilobytes and "k", padded to 10 (the
    // figure itself moves with every allocation, so only its form is fixed).
    static bool isFreeField(const std::string& field) {
        const size_t k = field.find('k');
        // A "k" in front means there is no figure at all. The digit check below also turns down a
        // minus sign or leading blanks.
        if (field.size() != 10 || k == 0 || k == std::string::npos) return false;
        for (size_t i = 0; i < k; ++i) if (field[i] < '0' || field[i] > '9') return false;
        return field.find_first_not_of(' ', k + 1) == std::string::npos &&
               std::abs(std::atoi(field.c_str()) - freeHeapKilobytes()) < 64;
    }
    // The chosen page stays set in the session after the call, and only row 2 is returned; row 1
    // is drawn as well.
    static std::string pageRow(uint8_t page) {
        session.statusPage = page;
        drawStatusLine();
        return row(2);
    }
};

TEST_F(StatusLineTest, UserRowKeepsItsColumnsWhateverTheNameLength) {
    dropFile.userName = "A NAME THAT IS MUCH LONGER THAN THIRTY CHARACTERS";
    drawStatusLine();
    EXPECT_EQ(columns(1, 1, 6), " User:");
    EXPECT_EQ(columns(1, 7, 36), "A NAME THAT IS MUCH LONGER THA");
    EXPECT_EQ(columns(1, 37, 46), "     Time:");

    // Drawing a short name over the long one also shows that the field is blanked to its full 30
    // columns, with nothing left of the earlier name.
    dropFile.userName = "BOB";
    drawStatusLine();
    EXPECT_EQ(columns(1, 7, 36), "BOB" + std::string(27, ' '));
    EXPECT_EQ(columns(1, 37, 46), "     Time:");
    EXPECT_EQ(columns(1, 57, 80), "        Flags: [Ascqf-] ");
}

TEST_F(StatusLineTest, MinutesLeftAreTruncatedTowardZero) {
    // Rounding down would give -1 for -59 seconds and -2 for -61. The two extremes check that the
    // 32-bit range still fits the ten columns. The lowest value is written as a subtraction
    // because 2147483648 does not fit an int.
    const struct { int32_t seconds; const char* shown; } cases[] = {
        {119, "         1"}, {-59, "         0"}, {-61, "        -1"},
        {2147483647, "  35791394"}, {-2147483647 - 1, " -35791394"},
    };
    for (const auto& c : cases) {
        dropFile.timeLeftSeconds = c.seconds;
        drawStatusLine();
        EXPECT_EQ(columns(1, 47, 56), c.shown) << c.seconds;
    }
}

TEST_F(StatusLineTest, FlagLetters) {
    // The A is a capital only for exactly "ANS", so lower-case "ans" counts as off. Q follows
    // captureOn, and F is a capital when either flagF or flagFInitial is set.
    const struct { const char* emulation; uint8_t s, c, q, f, fInitial; const char* shown; } cases[] = {
        {"ANS", 0, 0, 0, 0, 0, "[Ascqf-] "},
        {"ans", 0, 0, 0, 0, 0, "[ascqf-] "},
        {"ASC", 1, 1, 1, 0, 0, "[aSCQf-] "},
        {"ANS", 0, 0, 0, 1, 0, "[AscqF-] "},
        {"ANS", 0, 0, 0, 0, 1, "[AscqF-] "},
    };
    for (const auto& c : cases) {
        dropFile.emulation = c.emulation;
        dropFile.flagS = c.s;
        dropFile.flagC = c.c;
        dropFile.captureOn = c.q;
        dropFile.flagF = c.f;
        dropFile.flagFInitial = c.fInitial;
        drawStatusLine();
        EXPECT_EQ(columns(1, 72, 80), c.shown) << c.emulation;
    }
}

TEST_F(StatusLineTest, PagedCallersNameBlinksInTheAlertColour) {
    dropFile.userPaged = 1;
    drawStatusLine();
    // Without blinking enabled, the top attribute bit would select a bright background instead.
    EXPECT_TRUE(textScreen().blinkEnabled);
    for (int col = 1; col <= 80; ++col) {
        // The alert covers the whole 30-column name field, including the blanks after a short
        // name.
        const bool name = col >= 7 && col <= 36;
        EXPECT_EQ(attrAt(1, col), name ? alertAttr : statusAttr) << col;
        EXPECT_EQ(attrAt(2, col), statusAttr) << col;
    }
    EXPECT_EQ(columns(1, 7, 36), "JOHN DOE" + std::string(22, ' '));
}

TEST_F(StatusLineTest, PageNineShowsHiddenAndLines) {
    dropFile.hiddenUser = 0;
    dropFile.pageLength = 24;
    // "No" is padded to the width of "Yes" and the line count is right-aligned in three places, so
    // nothing shifts: 22 characters and 58 blanks fill the row.
    EXPECT_EQ(pageRow(9), " Hidden: No  Lines: 24" + std::string(58, ' '));
    dropFile.hiddenUser = 1;
    dropFile.pageLength = 200;
    EXPECT_EQ(pageRow(9).substr(0, 22), " Hidden: Yes Lines:200");
}

TEST_F(StatusLineTest, PageTwoShowsTransferTotals) {
    // The byte totals are floating-point but are shown as whole numbers.
    dropFile.uploadBytes = 1234567.0;
    dropFile.uploadFiles = 12;
    dropFile.downloadBytes = 99.0;
    dropFile.downloadFiles = 3;
    const std::string r = pageRow(2);
    EXPECT_EQ(r.substr(0, 40), " Location:SPRINGFIELD" + std::string(19, ' '));
    EXPECT_EQ(r.substr(40, 20), " UL:1234567(12)     ");
    EXPECT_EQ(r.substr(60, 20), " DL:99(3)           ");
}

TEST_F(StatusLineTest, PagesOneThreeFourAndTen) {
    const std::string location = " Location:SPRINGFIELD" + std::string(19, ' ');

    const std::string one = pageRow(1);
    EXPECT_EQ(one.substr(0, 54), location + " Heap memory: ");
    EXPECT_TRUE(isFreeField(one.substr(54, 10))) << one;
    EXPECT_EQ(one.substr(64), std::string(16, ' '));

    const std::string three = pageRow(3);
    EXPECT_EQ(three.substr(0, 52), location + " Next event:");

    dropFile.confAccess = "A01";
    dropFile.security = 7;
    EXPECT_EQ(pageRow(4), location + " ConfAxx: [A01] Securitylevel: [  7]    ");

    dropFile.userPassword = "SECRET";
    // Each character of the password becomes one star: six here, then 24 blanks up to the end of
    // the 30-column field.
    const std::string ten = pageRow(10);
    EXPECT_EQ(ten.substr(0, 54), " Password:******" + std::string(24, ' ') + " Heap memory: ");
    EXPECT_TRUE(isFreeField(ten.substr(54, 10))) << ten;
    EXPECT_EQ(ten.substr(64), std::string(16, ' '));
}

TEST_F(StatusLineTest, PasswordNeverReachesTheScreen) {
    dropFile.userPassword = "HUNTER2LONGERTHANTHIRTYCHARACTERSXYZ";
    // The name equals the start of the password and is rightly shown in row 1, so the search below
    // covers row 2 only.
    dropFile.userName = "HUNTER2";
    const std::string r = pageRow(10);
    EXPECT_EQ(r.substr(10, 30), std::string(30, '*'));
    // The counter is an int because a uint8_t would wrap before reaching 256 and the loop would
    // not end.
    for (int page = 0; page < 256; ++page) {
        session.statusPage = static_cast<uint8_t>(page);
        drawStatusLine();
        EXPECT_EQ(row(2).find("HUNTER2"), std::string::npos) << page;
    }
}

TEST_F(StatusLineTest, OtherPagesShowLocationAndFreeMemory) {
    // 40 columns of location and 23 blanks put the free memory at column 64, where pages 1 and 10
    // have it at column 55.
    const std::string front = " Location:SPRINGFIELD" + std::string(19, ' ') + std::string(23, ' ');
    for (int page : {5, 6, 7, 8, 0, 11, 15, 17, 18, 19, 20, 21, 22, 23, 255}) {
        const std::string r = pageRow(static_cast<uint8_t>(page));
        EXPECT_EQ(r.substr(0, 63), front) << page;
        EXPECT_TRUE(isFreeField(r.substr(63, 10))) << page << r;
        EXPECT_EQ(r.substr(73), std::string(7, ' ')) << page;
    }
}

TEST_F(StatusLineTest, IncomingCallIsWrittenOverRowTwoInTheAlertColour) {
    // Page 16 is the one the ring alert of the session watch selects.
    const std::string r = pageRow(16);
    EXPECT_EQ(r.substr(0, 16), " INCOMMING CALL!");
    // The location is not drawn underneath: its text is 21 characters long and would leave "FIELD"
    // showing after the 16 of the message.
    EXPECT_EQ(r.substr(16, 24), std::string(24, ' '));
    EXPECT_EQ(r.substr(40, 14), " Heap memory: ");
    EXPECT_TRUE(isFreeField(r.substr(54, 10))) << r;
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(attrAt(2, col), col <= 16 ? alertAttr : statusAttr) << col;
}

TEST_F(StatusLineTest, DrawingLeavesWindowCursorAndAttributeAsFound) {
    gotoWindowXY(12, 7);
    setTextAttribute(0x4A);
    setCursorShape(CursorShape::hidden);
    drawStatusLine();
    EXPECT_EQ(textScreen().winTop, 3);
    EXPECT_EQ(textScreen().winBottom, 25);
    EXPECT_EQ(windowX(), 12);
    EXPECT_EQ(windowY(), 7);
    EXPECT_EQ(textAttribute(), 0x4A);
    // The cursor shape is the exception to restoring: a hidden cursor comes back as normal.
    EXPECT_EQ(textScreen().cursorShape, CursorShape::normal);
    for (int r = 3; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
}

// The drop file's byte may hold any value; F10 and Alt-M take every value
// but 0 as on, and so does the drawing.
TEST_F(StatusLineTest, AnyNonZeroSettingIsOn) {
    for (uint8_t on : {uint8_t{2}, uint8_t{255}}) {
        // A fresh screen for each value, so rows drawn in the first pass cannot satisfy the
        // second.
        resetTextScreen();
        textMode3(25);
        setWindow(1, 3, 80, 25);
        dropFile.statusLineOn = on;
        drawStatusLine();
        EXPECT_EQ(columns(1, 1, 6), " User:") << int(on);
        EXPECT_EQ(textScreen().winTop, 3) << int(on);
        clearStatusLine();
        EXPECT_EQ(textScreen().winTop, 3) << int(on);
    }
}

TEST_F(StatusLineTest, NothingIsDrawnWhileTheStatusLineIsOff) {
    dropFile.statusLineOn = 0;
    setWindow(1, 1, 80, 25);
    gotoWindowXY(5, 5);
    setCursorShape(CursorShape::hidden);
    drawStatusLine();
    EXPECT_EQ(row(1), std::string(80, ' '));
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(windowX(), 5);
    EXPECT_EQ(windowY(), 5);
    // The cursor is made visible even though nothing is drawn, so drawStatusLine has an effect
    // with the line off too.
    EXPECT_EQ(textScreen().cursorShape, CursorShape::normal);
}

TEST_F(StatusLineTest, WriteStatusTextNeverScrollsOrWraps) {
    setWindow(1, 1, 80, 25);
    gotoWindowXY(78, 25);
    writeStatusText(0x70, "ABCDE\r\n");
    // Seven characters meet three free cells. A and B take columns 78 and 79, and the rest
    // overwrite each other in column 80, where the line feed is last. Control characters are
    // stored as cells and not acted on.
    EXPECT_EQ(columns(25, 78, 80), "AB\n");
    EXPECT_EQ(windowX(), 80);
    EXPECT_EQ(windowY(), 25);
    EXPECT_EQ(attrAt(25, 80), 0x70);
    // A scroll would have moved the text up into row 24.
    EXPECT_EQ(row(24), std::string(80, ' '));
}

TEST_F(StatusLineTest, ClearStatusLineBlanksBothRowsBlackOnBlack) {
    drawStatusLine();
    gotoWindowXY(3, 4);
    setTextAttribute(0x1E);
    clearStatusLine();
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(row(r), std::string(80, ' '));
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(attrAt(r, col), 0) << r << "," << col;
    }
    EXPECT_EQ(textAttribute(), 0x1E);
    EXPECT_EQ(textScreen().winTop, 3);

    // clearStatusLine also sets the window from this setting: top row 3 while it is on, row 1 once
    // it is off. To give the rows back to the door, the setting has to change before the call.
    dropFile.statusLineOn = 0;
    clearStatusLine();
    EXPECT_EQ(textScreen().winTop, 1);
}

TEST_F(StatusLineTest, FreeHeapFollowsTheProcessesAllocations) {
    const int64_t before = freeHeapBytes();
    EXPECT_LE(before, heapBudgetBytes);
    EXPECT_GE(before, 0);
    // Placed after the range checks, so those still run in a sanitized build.
    if (sanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    std::vector<char> block(300 * 1024, 'x');
    const int64_t during = freeHeapBytes();
    // The 4096 bytes allow for small movements in the allocator's own accounting.
    EXPECT_LE(during, before - 300 * 1024 + 4096);
    block.clear();
    // clear() alone keeps the capacity, so the block would still count as used.
    block.shrink_to_fit();
    EXPECT_GT(freeHeapBytes(), during);
    EXPECT_EQ(freeHeapKilobytes(), static_cast<int32_t>(freeHeapBytes() / 1024));
}

}  // namespace
