// The sysop's hot keys in both key readers, and the local-screen services
// they use: screen save and restore, printLocal, the 25/50-row switch and
// the local file view.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <string>

#include "door/state.h"
#include "output/pipeline.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"
#include "pc/text_screen.h"
#include "session/key_input.h"
#include "session/prompts.h"
#include "session/status_line.h"
#include "door/serial_link.h"
#include "session/sysop_keys.h"
#include "support/board_fixture.h"

namespace {

// Extended-key codes as pressExtended takes them. The Alt digits run without a gap from alt1 = 120
// to alt0 = 129, and Shift-F1 to Ctrl-F10 from 84 to 103; the status page and macro tests count on
// both runs.
constexpr uint8_t altQ = 16, altI = 23, altA = 30, altS = 31, altF = 33, altG = 34, altH = 35,
                  altX = 45, altC = 46, altV = 47, altM = 50, f1 = 59, f2 = 60, f3 = 61, f7 = 65,
                  f10 = 68, pgUp = 73, pgDn = 81, shiftF1 = 84, shiftF2 = 85, ctrlF10 = 103,
                  alt1 = 120, alt0 = 129, shiftTab = 15, home = 71, up = 72, down = 80, left = 75,
                  right = 77;

// Drives getKey, chatKey and pausePrompt with queued keys and then checks the global door state
// and the emulated text screen. The board member is built before SetUp and destroyed after
// TearDown, so its directory tree is there for the whole of a test.
class SysopKeysTest : public ::testing::Test {
protected:
    BoardFixture board;

    // Resets the globals first, since the assignments below write into them. doorConfig and
    // dropFile are copies of the board's plans, so a test changes those globals and not
    // board.config or board.drop.
    void SetUp() override {
        resetDoorState();
        freshScreen(25);
        installFakeClock();
        installScriptedKeyboard();
        doorConfig = board.config;
        // The board plans a 50-row screen; both flags are set here to agree with the 25-row screen
        // made above.
        doorConfig.use25Lines = 1;
        doorConfig.use50Lines = 0;
        doorConfig.statusForeground = 15;
        doorConfig.statusBackground = 1;
        dropFile = board.drop;
        dropFile.statusLineOn = 1;
        startup.nodeNumber = 1;
        session.screenRows = 25;
        session.statusPage = 1;
        session.timeLimitSeconds = 3600;
        session.timeLimitWatch = 1;
        session.carrierWatch = 1;
        session.lineCount = 1;
        // Rows 1 and 2 stay free for the status line. Window row y is therefore screen row y + 2,
        // which the cursor checks below rely on.
        setWindow(1, 3, 80, 25);
    }
    void TearDown() override {
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }

    static ScriptedKeyboard& keys() { return scriptedKeyboard(); }

    // One key read by getKey: the extended key, then "z" for keys after
    // which the wait goes on.
    static uint8_t getKeyAfter(uint8_t scanCode) {
        // Both keys are queued before the read. A result of 'z' shows that the first key was used
        // up without ending the wait; a key that ends it would give its own result and leave the
        // 'z' for the next read.
        keys().pressExtended(scanCode);
        keys().type("z");
        return getKey();
    }
    // Queues no second key, because chatKey returns after one sysop key instead of waiting on: 0
    // for most of them, 27 for F1.
    static uint8_t chatKeyAfter(uint8_t scanCode) {
        keys().pressExtended(scanCode);
        return chatKey();
    }
    // Runs a session-ending action and gives the exit code (-1: no end).
    template <typename Action>
    static int exitCodeOf(Action action) {
        // The end of the process arrives as a ProcessEnd exception, so the test program lives on
        // and can look at the screen and files left behind. Other exceptions pass through to the
        // test framework.
        try {
            action();
        } catch (const ProcessEnd& end) {
            return end.code;
        }
        // -1 cannot be mistaken for the two codes the tests expect, 0 and 100.
        return -1;
    }
    // The closing lines as the local screen shows them, one per row.
    static std::string closingLines() {
        std::string text;
        // rowText gives a row without its trailing blanks, so a search text that ends in a newline
        // also checks that nothing follows on that row.
        for (int r = 1; r <= 6; ++r) text += rowText(r) + "\n";
        return text;
    }
};

TEST_F(SysopKeysTest, WhileWaitingTheKeyMapSaysWhetherTheWaitGoesOn) {
    // Alt-H, Alt-X and Alt-V are left out: the first two end the session by an exception, and the
    // last reads a file name from the keyboard. They have tests of their own.
    const struct { uint8_t scan; bool done; uint8_t key; } cases[] = {
        {altQ, false, 0}, {altI, false, 0}, {altA, false, 0}, {altF, false, 0}, {altG, false, 0},
        {altC, false, 0}, {f7, false, 0}, {alt1, false, 0}, {alt0, false, 0},
        {altS, true, 0}, {up, true, 0}, {down, true, 0}, {left, true, 0}, {right, true, 0},
        {pgUp, true, 0}, {pgDn, true, 0}, {shiftF1, true, 0}, {ctrlF10, true, 0},
        {shiftTab, true, 15}, {1, true, 1}, {home, true, 0}, {130, true, 0}, {255, true, 0},
    };
    for (const auto& c : cases) {
        KeyPass pass;
        // The key starts as the scan code. An expected 0 thus shows that the dispatch cleared it,
        // while 15 and 1 are codes that reach the caller unchanged.
        pass.key = c.scan;
        // The real action runs, so its effects on the globals carry over from one row of the table
        // to the next.
        dispatchSysopKey(c.scan, pass);
        EXPECT_EQ(pass.done, c.done) << int{c.scan};
        EXPECT_EQ(pass.key, c.key) << int{c.scan};
    }
}

TEST_F(SysopKeysTest, KeysThatGoOnLeaveGetKeyWaitingForTheNextKey) {
    EXPECT_EQ(getKeyAfter(altF), 'z');
    EXPECT_EQ(dropFile.flagF, 1);
    EXPECT_EQ(getKeyAfter(altC), 'z');
    EXPECT_EQ(getKeyAfter(f7), 'z');
    EXPECT_EQ(dropFile.flagC, 0);
    EXPECT_EQ(getKeyAfter(altG), 'z');
    EXPECT_EQ(session.displayFilesOff, 1);
    // One cell per switch, upper case when on: column 74 is s, 75 is c, 76 is q and 77 is F. Other
    // tests read single cells of this block.
    EXPECT_EQ(cellText(1, 72, 9), "[AscqF-] ");
}

TEST_F(SysopKeysTest, UnmappedKeysAndArrows) {
    keys().pressExtended(shiftTab);
    // No 'z' is queued in this test, since each of these keys ends the wait by itself.
    EXPECT_EQ(getKey(), 15);
    keys().pressExtended(home);
    EXPECT_EQ(getKey(), 0);
    keys().pressExtended(up);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(arrows.up, 1);
    keys().pressExtended(right);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(arrows.right, 1);
    // Only the latest arrow stays marked: the right arrow has cleared the mark of the up arrow.
    EXPECT_EQ(arrows.up, 0);
    // Alt-S has no action while getKey waits.
    keys().pressExtended(altS);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(dropFile.flagS, 0);
}

TEST_F(SysopKeysTest, HangUpAndExitEndTheSessionFromAPausePrompt) {
    keys().pressExtended(altH);
    EXPECT_EQ(exitCodeOf([] { pausePrompt(); }), 0);
    // The blank after \xFE also ends the hex escape, which would otherwise run on through any hex
    // digits that follow it.
    EXPECT_NE(closingLines().find("Closing Comport.\n\xFE Sysop hangup.\n"), std::string::npos)
        << dumpScreen();
    // Nothing in the setup writes this file, so it comes from the session itself.
    EXPECT_TRUE(board.exists("DATA/NODE.1"));

    // closingLines reads only rows 1 to 6, so the second ending needs an empty screen to start
    // from the top and not be mixed with the first.
    freshScreen(25);
    keys().pressExtended(altX);
    EXPECT_EQ(exitCodeOf([] { pausePrompt(); }), 100);
    EXPECT_NE(closingLines().find("\xFE Sysop exit.\n"), std::string::npos) << dumpScreen();
}

TEST_F(SysopKeysTest, HangUpDropsTheCallerExitKeepsTheLineUp) {
    const struct { uint8_t scan; int code; bool dropped; } cases[] = {{altH, 0, true}, {altX, 100, false}};
    for (const auto& c : cases) {
        // Each pass starts with no line, driver state or idle hook left from before, so what is
        // sent and switched belongs to this key alone.
        closeAllLines();
        resetFossilEmulation();
        clearIdleFlushHooks();
        ScriptedLine line;
        // The line is a local object installed by its address, so it has to be taken out again by
        // closeAllLines before the pass ends and the object is gone.
        installLine(1, &line);
        doorConfig.commDriver = 1;
        doorConfig.comPort = 1;
        doorConfig.portSpeed = 19200;
        doorConfig.hangupText = "NO CARRIER SOON";
        // The board plans a local caller; this must change before openLink so that there is a
        // remote caller to drop.
        dropFile.localMode = 0;
        openLink();
        ASSERT_TRUE(carrierPresent());
        keys().pressExtended(c.scan);
        EXPECT_EQ(exitCodeOf([] { pausePrompt(); }), c.code);
        // Compares two truths: the hang-up text was sent exactly when this key is meant to drop
        // the caller. Alt-X must send none of it.
        EXPECT_EQ(line.sent.find("NO CARRIER SOON\r\r") != std::string::npos, c.dropped) << int{c.scan};
        bool dtrDropped = false;
        // Looks for DTR going off at any point of the recorded changes, whatever came after it.
        for (const auto& change : line.controls) dtrDropped = dtrDropped || (change.line == "DTR" && !change.on);
        EXPECT_EQ(dtrDropped, c.dropped) << int{c.scan};
        closeAllLines();
        resetFossilEmulation();
        clearIdleFlushHooks();
    }
}

TEST_F(SysopKeysTest, SessionEndingKeysWorkInTheChatReaderToo) {
    EXPECT_EQ(exitCodeOf([] { chatKeyAfter(altH); }), 0);
    EXPECT_EQ(exitCodeOf([] { chatKeyAfter(altX); }), 100);
}

TEST_F(SysopKeysTest, AddingTimeStopsAtTheLargestLimitInBothReaders) {
    // Page Up adds 300 seconds. 2147483500 + 300 would be 2147483800, past INT32_MAX (2147483647),
    // so the limit stops there instead of turning negative.
    session.timeLimitSeconds = 2147483500;
    keys().pressExtended(pgUp);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(session.timeLimitSeconds, INT32_MAX);
    EXPECT_EQ(dropFile.timeLeftSeconds, INT32_MAX);
    // The status line shows whole minutes, right-aligned in ten columns: 2147483647 / 60 is
    // 35791394, with the rest cut off.
    EXPECT_EQ(cellText(1, 47, 10), "  35791394");

    session.timeLimitSeconds = 2147483500;
    EXPECT_EQ(chatKeyAfter(pgUp), 0);
    EXPECT_EQ(session.timeLimitSeconds, INT32_MAX);

    // The exact edge: 2147483347 + 300 is INT32_MAX itself and needs no cutting.
    session.timeLimitSeconds = 2147483347;
    EXPECT_EQ(chatKeyAfter(pgUp), 0);
    EXPECT_EQ(session.timeLimitSeconds, INT32_MAX);
    session.timeLimitSeconds = 600;
    EXPECT_EQ(chatKeyAfter(pgUp), 0);
    EXPECT_EQ(session.timeLimitSeconds, 900);
}

TEST_F(SysopKeysTest, TakingTimeTwiceFromTenMinutesEndsTheSession) {
    session.timeLimitSeconds = 600;
    session.timeWarningGiven = 1;
    keys().pressExtended(pgDn);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(session.timeLimitSeconds, 300);
    EXPECT_EQ(dropFile.timeLeftSeconds, 300);
    keys().pressExtended(pgDn);
    // 300 - 300 leaves 0 seconds. As timeLimitWatch is on from SetUp, getKey ends the session
    // instead of returning.
    EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
    EXPECT_NE(closingLines().find("\xFE Usertime expired\n"), std::string::npos) << dumpScreen();
}

TEST_F(SysopKeysTest, TakingTimeHasNoLowerBoundAndWrapsAsThirtyTwoBits) {
    // With the watch on, a limit of zero or less would end the session before the sums could be
    // checked.
    session.timeLimitWatch = 0;
    session.timeWarningGiven = 1;
    session.timeLimitSeconds = INT32_MIN + 100;
    EXPECT_EQ(chatKeyAfter(pgDn), 0);
    // -2147483548 - 300 is -2147483848, below the 32-bit range; adding 2^32 gives 2147483448.
    // Adding time stops at its limit, taking time wraps.
    EXPECT_EQ(session.timeLimitSeconds, 2147483448);
    session.timeLimitSeconds = -1000;
    keys().pressExtended(pgDn);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(session.timeLimitSeconds, -1300);
}

TEST_F(SysopKeysTest, EmulationSwitchesWhateverItsCase) {
    // Only ANS, in either case, turns into ASC. Any other value, the empty one included, turns
    // into ANS.
    const struct { const char* before; const char* after; } cases[] = {
        {"asc", "ANS"}, {"ANS", "ASC"}, {"ans", "ASC"}, {"", "ANS"}, {"RIP", "ANS"},
    };
    for (const auto& c : cases) {
        dropFile.emulation = c.before;
        EXPECT_EQ(getKeyAfter(altA), 'z');
        EXPECT_EQ(dropFile.emulation, c.after) << c.before;
    }
    dropFile.emulation = "asc";
    EXPECT_EQ(chatKeyAfter(altA), 0);
    EXPECT_EQ(dropFile.emulation, "ANS");
}

// A capture file that cannot be opened (here a FIFO planted under its name)
// leaves capture off, tells the sysop why on the status row and on standard
// error, and the session goes on.
TEST_F(SysopKeysTest, CaptureKeyThatCannotOpenTheFileLeavesCaptureOffAndSaysWhy) {
    // The LOG directory already exists, as the BoardFixture constructor creates it.
    ASSERT_EQ(::mkfifo(board.path("LOG/TOLCAP.1").c_str(), 0666), 0);
    // The failed try leaves capture off, so the second pass is again an attempt to open the file
    // and not a switch to off.
    for (bool inChat : {false, true}) {
        SCOPED_TRACE(inChat ? "line chat" : "key wait");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(inChat ? chatKeyAfter(altQ) : getKeyAfter(altQ), inChat ? 0 : 'z');
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dropFile.captureOn, 0);
        EXPECT_FALSE(capture.open);
        EXPECT_EQ(cellText(1, 76, 1), "q");
        // A long path gives way in its middle: the cause and the name stay.
        const std::string row = screenRowText(2);
        EXPECT_EQ(row.find(" Capture off: "), 0u) << row;
        EXPECT_NE(row.find("/TOLCAP.1: access denied, not a plain file (DOS error 5)"), std::string::npos) << row;
        // Standard error gets the full path, unlike the status row, where it is shortened to fit.
        EXPECT_NE(errors.find("zorvatop: Capture off: " + board.path("LOG/TOLCAP.1") + ": access denied"),
                  std::string::npos)
            << errors;
    }
    // The note stands ten seconds, then the page comes back.
    fakeClock().advanceSeconds(9);
    // Moving the clock draws nothing by itself, so the line has to be redrawn before each look.
    // After 9 seconds the note is still there; at 9 + 1 = 10 it is gone.
    drawStatusLine();
    EXPECT_NE(screenRowText(2).find("Capture off"), std::string::npos);
    fakeClock().advanceSeconds(1);
    drawStatusLine();
    EXPECT_EQ(screenRowText(2).find("Capture off"), std::string::npos);
}

TEST_F(SysopKeysTest, CaptureKeyTwiceClosesAndReopensForAppending) {
    EXPECT_EQ(getKeyAfter(altQ), 'z');
    EXPECT_EQ(dropFile.captureOn, 1);
    EXPECT_TRUE(capture.open);
    EXPECT_EQ(cellText(1, 76, 1), "Q");
    printLine("FIRST PART");
    EXPECT_EQ(getKeyAfter(altQ), 'z');
    EXPECT_EQ(dropFile.captureOn, 0);
    EXPECT_FALSE(capture.open);
    printLine("NOT CAPTURED");
    EXPECT_EQ(chatKeyAfter(altQ), 0);
    EXPECT_TRUE(capture.open);
    printLine("SECOND PART");
    EXPECT_EQ(chatKeyAfter(altQ), 0);
    EXPECT_FALSE(capture.open);
    const std::string file = board.readFile("LOG/TOLCAP.1");
    // Each captured line is filled with blanks to 80 columns before its line end: 10 + 70 here, 11
    // + 69 for the second. The text printed while capture was off must be missing between them.
    const std::string first = "FIRST PART" + std::string(70, ' ') + "\r\n";
    const std::string second = "SECOND PART" + std::string(69, ' ') + "\r\n";
    EXPECT_EQ(file, first + second);
}

TEST_F(SysopKeysTest, StatusLineKeyKeepsTheCursorOnItsScreenRow) {
    // Puts text on rows 1 and 2 first, so that finding them empty later shows that switching off
    // cleared them.
    drawStatusLine();
    gotoWindowXY(5, 8);
    // Window row 8 plus the two status rows is screen row 10. With the line off the window starts
    // at row 1 and the cursor stays on row 10; with it on again that row is window row 8.
    ASSERT_EQ(textScreen().cursorRow, 10);
    EXPECT_EQ(getKeyAfter(f10), 'z');
    EXPECT_EQ(dropFile.statusLineOn, 0);
    EXPECT_EQ(textScreen().winTop, 1);
    EXPECT_EQ(textScreen().cursorRow, 10);
    EXPECT_EQ(textScreen().cursorCol, 5);
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(rowText(2), "");

    EXPECT_EQ(chatKeyAfter(f10), 0);
    EXPECT_EQ(dropFile.statusLineOn, 1);
    EXPECT_EQ(textScreen().winTop, 3);
    EXPECT_EQ(textScreen().cursorRow, 10);
    EXPECT_EQ(windowY(), 8);
    EXPECT_EQ(cellText(1, 1, 6), " User:");
}

TEST_F(SysopKeysTest, StatusLineKeySetsTheLineCounter) {
    toggleStatusLine();
    EXPECT_EQ(session.lineCount, 0);
    toggleStatusLine();
    EXPECT_EQ(session.lineCount, 2);
    // A row that falls outside the new window leaves the cursor at the
    // window's top left.
    toggleStatusLine();
    // The status line is off here, so this is screen row 1, which the next switch gives back to
    // the status line.
    gotoWindowXY(9, 1);
    toggleStatusLine();
    EXPECT_EQ(textScreen().cursorRow, 3);
    EXPECT_EQ(windowX(), 1);
}

TEST_F(SysopKeysTest, InfoPageStepRunsThroughTheInfoPages) {
    // After page 22 comes page 1, and the next round goes on at 18, so page 17 shows only on the
    // first press of this run.
    const uint8_t expected[] = {17, 18, 19, 20, 21, 22, 1, 18, 19};
    for (uint8_t page : expected) {
        EXPECT_EQ(getKeyAfter(altI), 'z');
        EXPECT_EQ(session.statusPage, page);
    }
    // Any step value gives a defined page.
    for (int step = 0; step < 256; ++step) {
        session.infoPageStep = static_cast<uint8_t>(step);
        KeyPass pass;
        dispatchSysopKey(altI, pass);
        EXPECT_TRUE(session.statusPage == 1 || (session.statusPage >= 17 && session.statusPage <= 22));
    }
    // Alt-I is not a chat key.
    session.statusPage = 3;
    EXPECT_EQ(chatKeyAfter(altI), 0);
    EXPECT_EQ(session.statusPage, 3);
}

TEST_F(SysopKeysTest, AltDigitsChooseStatusPagesOneToTen) {
    for (uint8_t scan = alt1; scan <= alt0; ++scan) {
        EXPECT_EQ(getKeyAfter(scan), 'z');
        // 120 - 119 is page 1 and 129 - 119 is page 10.
        EXPECT_EQ(session.statusPage, scan - 119);
    }
    EXPECT_EQ(chatKeyAfter(alt1 + 3), 0);
    EXPECT_EQ(session.statusPage, 4);
}

TEST_F(SysopKeysTest, MacrosAreSentWithoutLineEnd) {
    // A macro's index is the scan code less 84: Shift-F1 gives 0, Shift-F2 (85) gives 1 and
    // Ctrl-F10 (103) gives 19. Macro 0 is left empty here, so Shift-F1 moves nothing.
    doorConfig.sysopMacros[1] = "@X0EHi";
    doorConfig.sysopMacros[19] = "Bye";
    gotoWindowXY(1, 5);
    keys().pressExtended(shiftF1);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(cursorText(), "1,5");
    EXPECT_EQ(rowText(7), "");
    keys().pressExtended(shiftF2);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(cellText(7, 1, 2), "Hi");
    EXPECT_EQ(attrAt(7, 1), 0x0E);
    EXPECT_EQ(cursorText(), "3,5");
    EXPECT_EQ(chatKeyAfter(ctrlF10), 0);
    // With no line end sent, the second macro carries on right behind the first.
    EXPECT_EQ(cellText(7, 1, 5), "HiBye");
}

TEST_F(SysopKeysTest, ChatReaderKeys) {
    keys().type("a");
    EXPECT_EQ(chatKey(), 'a');
    keys().press(27);
    EXPECT_EQ(chatKey(), 27);   // a typed Escape is passed on as it came
    EXPECT_EQ(chatKeyAfter(f1), 27);
    EXPECT_EQ(chatKeyAfter(altS), 0);
    // The chat reader and getKey differ: Alt-S acts only here, Alt-G acts only in getKey, and
    // Shift-Tab gives 0 here but 15 there.
    EXPECT_EQ(dropFile.flagS, 1);
    EXPECT_EQ(cellText(1, 74, 1), "S");
    EXPECT_EQ(chatKeyAfter(f2), 0);
    EXPECT_EQ(chatKeyAfter(f3), 0);
    EXPECT_EQ(chatKeyAfter(altG), 0);
    EXPECT_EQ(session.displayFilesOff, 0);
    EXPECT_EQ(chatKeyAfter(shiftTab), 0);
    session.lineCount = 9;
    EXPECT_EQ(chatKeyAfter(up), 0);
    EXPECT_EQ(session.lineCount, 1);
}

TEST_F(SysopKeysTest, PrintLocalColoursAndCodes) {
    const struct { const char* text; const char* shown; uint8_t attr; } cases[] = {
        {"@X1EHi", "Hi", 0x1E},
        {"@XZZHi", "Hi", 0x73},
        {"@XF1Hi", "Hi", 0x71},   // the background keeps its low three bits
        {"@Xe1Hi", "Hi", 0x71},   // lower-case digits are no digits
        {"a@b", "ab", 0x07},
        {"@X1", "X1", 0x07},      // a code cut short by the end is no code
        {"ab@X", "abX", 0x07},
        {"@X1F", "", 0x1F},
        {"@", "", 0x07},
    };
    for (const auto& c : cases) {
        // Brings back the full window and attribute 0x07, so a colour set by one case does not
        // reach the next.
        freshScreen(25);
        printLocal(c.text);
        EXPECT_EQ(rowText(1), c.shown) << c.text;
        // With no text shown there is no cell to take a colour from; the current attribute below
        // still checks the code.
        if (*c.shown != '\0') {
            EXPECT_EQ(attrAt(1, 1), c.attr) << c.text;
        }
        EXPECT_EQ(textAttribute(), c.attr) << c.text;
    }
    freshScreen(25);
    // At most 254 characters are shown, so the last 46 of these 300 are dropped.
    printLocal(std::string(300, 'x'));
    EXPECT_EQ(rowText(4), std::string(14, 'x'));   // 254 = 3 * 80 + 14
    EXPECT_EQ(rowText(5), "");
}

TEST_F(SysopKeysTest, PrintLocalClearScreenClearsTheWindowAndRedrawsTheStatusLine) {
    screenWriteText("OLD TEXT");
    printLocal("@CLS@New");
    EXPECT_EQ(cellText(1, 1, 6), " User:");
    // Without the clearing, the row would still end in the old TEXT. Output goes on at the
    // window's top left, which is screen row 3.
    EXPECT_EQ(rowText(3), "New");
}

TEST_F(SysopKeysTest, SavedScreenSizeFollowsTheFlags) {
    freshScreen(50);
    session.screenRows = 50;
    const auto numberRows = [] {
        for (int r = 1; r <= 50; ++r) {
            gotoWindowXY(1, r);
            screenWriteText("ROW" + std::to_string(r));
        }
    };
    numberRows();
    gotoWindowXY(7, 9);
    saveScreen();
    // 25 rows of 80 cells at 2 bytes each: the flag decides the size, not the 50 rows on the
    // screen.
    EXPECT_EQ(savedScreen.size, 4000u);
    clearWindow();
    doorConfig.use25Lines = 0;
    doorConfig.use50Lines = 1;   // the flags changed since the save
    // Only what was saved can come back: 4000 bytes fill rows 1 to 25, though the flags now ask
    // for 50 rows.
    restoreScreen();
    EXPECT_EQ(rowText(25), "ROW25");
    EXPECT_EQ(rowText(26), "");
    EXPECT_EQ(cursorText(), "7,9");
    EXPECT_FALSE(savedScreen.held);

    // The rows are written anew because only the first 25 came back.
    numberRows();
    saveScreen();
    EXPECT_EQ(savedScreen.size, 8000u);
    clearWindow();
    doorConfig.use50Lines = 0;
    doorConfig.use43Lines = 1;
    // Here the flags are the smaller side: 43 * 160 = 6880 of the 8000 saved bytes are put back,
    // and row 44 stays clear.
    restoreScreen();
    EXPECT_EQ(rowText(43), "ROW43");
    EXPECT_EQ(rowText(44), "");

    doorConfig.use43Lines = 0;
    gotoWindowXY(4, 4);
    saveScreen();   // no flag set: nothing copied, the cursor still kept
    EXPECT_EQ(savedScreen.size, 0u);
    screenWriteText("NEW");
    gotoWindowXY(1, 1);
    restoreScreen();
    // NEW was written after the save and is still there, so the restore moved the cursor and
    // copied no cells.
    EXPECT_EQ(cellText(4, 4, 3), "NEW");
    EXPECT_EQ(cursorText(), "4,4");
    gotoWindowXY(2, 2);
    restoreScreen();   // nothing held: nothing happens
    EXPECT_EQ(cursorText(), "2,2");
}

TEST_F(SysopKeysTest, ScreenRowSwitchGrowsAndShrinksTheDoorsScreen) {
    drawStatusLine();
    printLine("KEEP ME");
    gotoWindowXY(6, 20);
    EXPECT_EQ(getKeyAfter(altM), 'z');
    EXPECT_EQ(session.screenRows, 50);
    EXPECT_EQ(doorConfig.use50Lines, 1);
    EXPECT_EQ(doorConfig.use25Lines, 0);
    EXPECT_EQ(textScreen().rows, 50);
    EXPECT_EQ(screenHeight(), 50);
    EXPECT_EQ(textScreen().winTop, 3);
    EXPECT_EQ(textScreen().winBottom, 50);
    EXPECT_EQ(rowText(3), "KEEP ME");
    EXPECT_EQ(cellText(1, 1, 6), " User:");
    EXPECT_EQ(cursorText(), "6,20");
    EXPECT_EQ(textScreen().cursorShape, CursorShape::normal);

    // Window row 30 does not fit the 23 window rows (3 to 25) that are left after shrinking.
    gotoWindowXY(2, 30);
    switchScreenRows();
    EXPECT_EQ(session.screenRows, 25);
    EXPECT_EQ(doorConfig.use25Lines, 1);
    EXPECT_EQ(textScreen().rows, 25);
    EXPECT_EQ(screenHeight(), 25);
    EXPECT_EQ(textScreen().winBottom, 25);
    EXPECT_EQ(rowText(3), "KEEP ME");
    EXPECT_EQ(cursorText(), "2,5");   // row 30 reduced by 25
}

TEST_F(SysopKeysTest, ShrinkingKeepsRowsThatStillFit) {
    // A row reduced below 1 leaves the cursor where drawing left it: the
    // new window's top left.
    const struct { uint8_t statusOn; int row; const char* cursor; } cases[] = {
        {1, 23, "3,23"}, {1, 24, "1,1"}, {1, 48, "3,23"}, {0, 25, "3,25"}, {0, 26, "3,1"}, {0, 50, "3,25"},
    };
    for (const auto& c : cases) {
        freshScreen(50);
        // Each switch leaves the door at 25 rows, so flags, row count and window are all set back
        // to 50 rows for the next case.
        doorConfig.use25Lines = 0;
        doorConfig.use50Lines = 1;
        session.screenRows = 50;
        dropFile.statusLineOn = c.statusOn;
        setWindow(1, c.statusOn != 0 ? 3 : 1, 80, 50);
        gotoWindowXY(3, c.row);
        switchScreenRows();
        EXPECT_EQ(cursorText(), c.cursor) << int{c.statusOn} << " " << c.row;
    }
}

TEST_F(SysopKeysTest, LocalFileViewShowsTheTypedFileThenPauses) {
    board.writeFile("TEXT/VIEW.ASC", "FIRST LINE\r\nSECOND LINE\r\n");
    board.writeFile("TEXT/VIEW.ANS", "NOT THIS ONE\r\n");
    dropFile.emulation = "ASC";
    keys().pressExtended(altV);
    // The name is typed without an extension: with the emulation at ASC the view picks VIEW.ASC,
    // and VIEW.ANS must not appear.
    keys().type(board.textDir + "/VIEW\r");
    keys().type(" ");   // the pause prompt's key
    EXPECT_EQ(getKey(), 0);
    // An empty queue shows that the name and the pause key were both read within the one getKey
    // call.
    EXPECT_EQ(keys().keysLeft(), 0u);
    const std::string screen = dumpScreen();
    EXPECT_NE(screen.find("FIRST LINE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("SECOND LINE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("NOT THIS ONE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter local filename"), std::string::npos) << screen;
    EXPECT_EQ(session.pausing, 1);
}

TEST_F(SysopKeysTest, LocalFileViewOfAMissingFileStillPauses) {
    keys().pressExtended(altV);
    keys().type("NO-SUCH-FILE\r");
    keys().type(" ");
    EXPECT_EQ(chatKey(), 0);
    // The blank would still be queued if the view had returned without pausing.
    EXPECT_EQ(keys().keysLeft(), 0u);
}

TEST_F(SysopKeysTest, ThePromptIsShownWhileTheSysopTypes) {
    // A keyboard whose line read looks at the screen at that moment.
    struct PeekingKeyboard : ScriptedKeyboard {
        std::string seen;
        std::string readLine(size_t) override {
            seen = dumpScreen();
            return "";
        }
    } peeking;
    peeking.type(" ");   // the pause prompt's key
    installKeyboard(&peeking);
    viewLocalFile();
    // Takes the local keyboard out of use before it goes out of scope at the end of the test.
    installScriptedKeyboard();
    EXPECT_NE(peeking.seen.find("Enter local filename to view:"), std::string::npos) << peeking.seen;
}

}  // namespace
