/*
 * Runs doorStartup on a board directory made by BoardFixture and checks what it leaves in the
 * global door state, the string table and the text screen. Tests change the fields of board first
 * and then call writeAll, because start-up reads the files and not the fixture. A refusal ends the
 * process through a ProcessEnd exception, which start turns into an exit code. Since the state is
 * global, it is reset before and after each test.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "door/state.h"
#include "door/string_table.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/scripted_keyboard.h"
#include "testing/screen_helpers.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        resetDoorState();
        installFakeClock();
        installScriptedKeyboard();
        // Fifty rows are the starting point; the tests about small screens call freshScreen again
        // with 25.
        freshScreen(50);
        board.useAsTolvar();
        // Entry 71 serves as the sign of whether start-up loaded the strings.
        board.strings[71] = "Press a key";
    }
    void TearDown() override {
        resetDoorState();
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }

    // Runs start-up; the exit code, or -1 when it returned.
    int start(std::vector<const char*> args) {
        // argv[0] is the program name, so the node number given by a test lands in argv[1].
        args.insert(args.begin(), "zorvatop");
        try {
            doorStartup(static_cast<int>(args.size()), args.data());
        } catch (const ProcessEnd& end) {
            return end.code;
        }
        return -1;
    }
};

TEST_F(StartupTest, SessionStartingValues) {
    // Page 0 is below the valid range and becomes 1, as checked further down. The upper end has
    // its own test, where 12 becomes 9.
    board.config.initialStatusPage = 0;
    board.drop.timeLeftSeconds = 1800;
    board.writeAll();
    ASSERT_EQ(start({"1"}), -1);
    EXPECT_EQ(startup.nodeNumber, 1);
    EXPECT_EQ(startup.quickStart, 0);
    EXPECT_EQ(session.pausing, 0);
    EXPECT_EQ(session.lineCount, 1);
    EXPECT_EQ(session.screenRows, 50);
    EXPECT_EQ(session.timeLimitSeconds, 1800);
    EXPECT_EQ(session.nextEventTime, "00:00");
    EXPECT_EQ(session.nextEventFlags, 1);
    EXPECT_EQ(session.lastEventTime, "xx:xx");
    EXPECT_EQ(session.statusPage, 1);
    EXPECT_EQ(session.carrierWatch, 1);
    EXPECT_EQ(session.timeLimitWatch, 1);
    EXPECT_EQ(session.stopDisplay, 0);
    EXPECT_TRUE(kitBlocks.allocated);
    EXPECT_EQ(stringEntry(71), "Press a key");
    // A node without a serial port is a local session.
    EXPECT_EQ(dropFile.localMode, 1);
}

// A refusal's help waits for the end of the process (after the console is
// put back); one refusal holds one line, and a fresh door holds none.
TEST_F(StartupTest, RefusalHoldsOneLineOfHelpUntilTheEnd) {
    unsetenv("TOLVAR");
    ASSERT_EQ(start({"1"}), 1);
    // The second identical refusal must replace the held line or leave it alone, not add another.
    ASSERT_EQ(start({"1"}), 1);
    resetDoorState();
    board.useAsTolvar();
    // The reset should have dropped the earlier line, so only the help for node 0, just below the
    // range of 1 to 225, may be left. Taking the notes also empties them.
    ASSERT_EQ(start({"0"}), 1);
    EXPECT_EQ(takeHeldNotes(),
              "zorvatop: the node number comes first, 1 to 225: zorvatop <node> [QUICK] (zorvatop --help)\n");
    EXPECT_EQ(takeHeldNotes(), "");
}

TEST_F(StartupTest, StatusPageIsClampedAndQuickSkipsTheStrings) {
    board.config.initialStatusPage = 12;
    board.writeAll();
    // The word is accepted in lower case too, but only as a whole: QUICKER in the next test does
    // not count.
    ASSERT_EQ(start({"1", "quick"}), -1);
    EXPECT_EQ(session.statusPage, 9);
    EXPECT_EQ(startup.quickStart, 1);
    EXPECT_EQ(stringEntry(71), "");
}

TEST_F(StartupTest, AnyOtherSecondArgumentIsIgnored) {
    board.writeAll();
    ASSERT_EQ(start({"1", "QUICKER"}), -1);
    EXPECT_EQ(startup.quickStart, 0);
    EXPECT_EQ(stringEntry(71), "Press a key");
}

TEST_F(StartupTest, TheWindowSitsBelowTheStatusLine) {
    board.writeAll();
    // Placed before start-up while the window is still the whole screen. Row 10 must stay screen
    // row 10, although the window then begins at row 3.
    gotoWindowXY(7, 10);
    ASSERT_EQ(start({"1"}), -1);
    const TextScreen& s = textScreen();
    EXPECT_EQ(s.winTop, 3);
    EXPECT_EQ(s.winBottom, 50);
    EXPECT_EQ(s.winLeft, 1);
    EXPECT_EQ(s.winRight, 80);
    // The cursor stays where it was on the screen.
    EXPECT_EQ(s.cursorCol, 7);
    EXPECT_EQ(s.cursorRow, 10);
}

TEST_F(StartupTest, AScreenOf25RowsFallsBackTo25Lines) {
    freshScreen(25);
    board.config.use25Lines = 0;
    board.config.use50Lines = 1;
    board.writeAll();
    ASSERT_EQ(start({"1"}), -1);
    EXPECT_EQ(session.screenRows, 25);
    EXPECT_EQ(doorConfig.use25Lines, 1);
    // Start-up corrects the flags in doorConfig too, so later code that reads them agrees with the
    // 25 rows really there.
    EXPECT_EQ(doorConfig.use50Lines, 0);
    EXPECT_EQ(textScreen().winTop, 3);
    EXPECT_EQ(textScreen().winBottom, 25);
}

TEST_F(StartupTest, The25LineFlagKeeps25RowsOnABigScreen) {
    board.config.use25Lines = 1;
    board.writeAll();
    ASSERT_EQ(start({"1"}), -1);
    EXPECT_EQ(session.screenRows, 25);
    EXPECT_EQ(textScreen().winBottom, 25);
}

TEST_F(StartupTest, SxDoorReplacesTheDropFile) {
    board.config.readSxDoor = 1;
    board.writeAll();
    DropFile sx = board.drop;
    // Only the SXDOOR file gets this name, so finding it in dropFile proves which of the two files
    // won.
    sx.userName = "FROM SXDOOR";
    board.writeSxDoor(sx);
    ASSERT_EQ(start({"1"}), -1);
    EXPECT_EQ(dropFile.userName, "FROM SXDOOR");
}

TEST_F(StartupTest, CaptureIsOpenedWhenTheDropFileAsks) {
    board.drop.captureOn = 1;
    board.writeAll();
    board.writeFile("LOG/TOLCAP.1", "old text\r\n");
    ASSERT_EQ(start({"1"}), -1);
    EXPECT_TRUE(capture.open);
    EXPECT_EQ(fileOpenMode(), 66);
}

TEST_F(StartupTest, FailuresShowThreeLinesOnAClearedScreen) {
    board.writeAll();
    screenWriteText("left over");
    // 226 is the first number above the range. The text written before must be gone, and the
    // screen goes from 50 rows to 25.
    EXPECT_EQ(start({"226"}), 1);
    EXPECT_EQ(rowText(1), "Zorva Door Kit (FOSSIL/UART build) v" ZORVA_VERSION);
    EXPECT_EQ(rowText(2), std::string(76, '\xC4'));
    EXPECT_EQ(rowText(3), "\xFE Nodenumber expected on Commandline [1-225]");
    EXPECT_EQ(rowText(4), "");
    EXPECT_EQ(textScreen().rows, 25);
}

TEST_F(StartupTest, ShortConfigEndsBeforeTheDropFileCheck) {
    board.writeFile("CONFIG.1", std::string(100, '\0'));
    // No drop file is written here, and a missing one ends with 1, as the next test shows. The 100
    // therefore means that start-up stopped at the configuration.
    EXPECT_EQ(start({"1"}), 100);
}

TEST_F(StartupTest, ZeroConfigLooksForTheDropFileInTheRoot) {
    // All texts empty: the data directory is "", so TOLDOOR.1 is looked for
    // as "\TOLDOOR.1".
    board.writeFile("CONFIG.1", std::string(10000, '\0'));
    EXPECT_EQ(start({"1"}), 1);
    EXPECT_EQ(rowText(3), "\xFE \\TOLDOOR.1 does not exist!");
}

}  // namespace
