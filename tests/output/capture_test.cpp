// The capture file through the real print operations on the screen model:
// what the sysop saw, 80 characters a line, appended across sessions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "door/state.h"
#include "output/capture.h"
#include "output/pipeline.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/scripted_keyboard.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"
#include "support/process_end.h"
#include "support/size_limit.h"
#include "support/unprivileged.h"

namespace {

std::string row80(const std::string& text) { return text + std::string(80 - text.size(), ' ') + "\r\n"; }

class CaptureTest : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        resetDoorState();
        installFakeClock();
        installScriptedKeyboard();
        resetTextScreen();
        textMode3(25);
        session.screenRows = 25;
        doorConfig.logPath = board.logDir;
        dropFile.dropNodeNumber = 3;
        dropFile.localMode = 1;
        dropFile.pageLength = 24;
        dropFile.emulation = "ANS";
    }
    void TearDown() override {
        closeCapture();
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }

    void startCapture() {
        dropFile.captureOn = 1;
        openCapture();
    }
    void stopCapture() {
        dropFile.captureOn = 0;
        closeCapture();
    }
    std::string captured() const { return board.readFile("LOG/TOLCAP.3"); }
};

TEST_F(CaptureTest, LineInColourIsCapturedAsEightyPlainCharacters) {
    startCapture();
    EXPECT_EQ(fileOpenMode(), 66);
    printLine("@X1FTwenty characters@X07");
    EXPECT_EQ(captured(), row80("Twenty characters"));
}

TEST_F(CaptureTest, OnlyTheLastRowOfAWrappedLineIsCaptured) {
    startCapture();
    printLine(std::string(80, 'a') + "tail");
    EXPECT_EQ(captured(), row80("tail"));
}

TEST_F(CaptureTest, PrintTextCapturesOnlyWithACarriageReturn) {
    startCapture();
    printText("Prompt: ");
    EXPECT_EQ(captured(), "");
    printText("answer\r\n");
    EXPECT_EQ(captured(), row80("Prompt: answer"));
    printRaw("raw\r\n");
    printRawLine("raw line");
    EXPECT_EQ(captured(), row80("Prompt: answer") + row80("raw") + row80("raw line"));
}

TEST_F(CaptureTest, SubstitutionsAreCapturedExpanded) {
    startCapture();
    dropFile.userName = "Ann";
    printLine("Hello @USERNAME:B6@!");
    EXPECT_EQ(captured(), row80("Hello    Ann!"));
}

// A name shows its control bytes as the PC's glyphs; the file, read as
// text on a terminal, must not obey them: each is written as "?".
TEST_F(CaptureTest, ControlBytesOfANameAreCapturedAsQuestionMarks) {
    startCapture();
    dropFile.userName = std::string("\x1b]0;X\x07\x0e\rA\x08\x7f", 11) + std::string(1, '\0') + "B";
    printLine("Hi @USERNAME@!");
    EXPECT_EQ(captured(), row80("Hi ?]0;X???A???B!"));
}

TEST_F(CaptureTest, OffAndOnAndASecondSessionAppend) {
    startCapture();
    printLine("one");
    stopCapture();
    printLine("not captured");
    startCapture();
    printLine("two");
    stopCapture();
    // A second session on the same node.
    resetDoorState();
    doorConfig.logPath = board.logDir;
    dropFile.dropNodeNumber = 3;
    dropFile.localMode = 1;
    dropFile.pageLength = 24;
    textMode3(25);
    startCapture();
    printLine("three");
    EXPECT_EQ(captured(), row80("one") + row80("two") + row80("three"));
}

TEST_F(CaptureTest, CursorOnTheTopRowCapturesThatRow) {
    startCapture();
    screenWriteText("top row");
    captureLine();
    EXPECT_EQ(captured(), row80("top row"));
}

TEST_F(CaptureTest, NothingIsWrittenWhileCaptureIsOff) {
    printLine("plain");
    captureLine();
    EXPECT_FALSE(board.exists("LOG/TOLCAP.3"));
}

TEST_F(CaptureTest, OpenFailuresAreReturnedAndAFullDiskEndsTheRunNamingTheFile) {
    doorConfig.logPath = board.path("MISSING");
    dropFile.captureOn = 1;
    EXPECT_EQ(openCapture(), 3);
    EXPECT_FALSE(capture.open);

    // A full disk: the row that does not fit ends the run with 101, and the
    // file keeps the whole rows before it.
    doorConfig.logPath = board.logDir;
    startCapture();
    printLine("one");
    {
        SizeLimit limit(82 + 40);
        EXPECT_EQ(exitCodeOf([] { printLine("full"); }), 101);
    }
    EXPECT_FALSE(capture.open);
    EXPECT_EQ(captured(), row80("one"));
    EXPECT_NE(screenRowText(3).find("TOLCAP.3: disk write error (DOS error 101)"), std::string::npos)
        << screenRowText(3);
}

// Root writes anywhere: as root the board is handed to an ordinary user and
// the open is tried as that user.
TEST_F(CaptureTest, UnwritableDirectoryIsAccessDenied) {
    if (!canDropRootRights()) GTEST_SKIP() << "this root may not change its user id";
    ASSERT_TRUE(giveTreeToUnprivileged(board.root));
    ::chmod(board.logDir.c_str(), 0500);
    dropFile.captureOn = 1;
    EXPECT_EQ(runUnprivileged([] { return openCapture(); }), 5);
    EXPECT_FALSE(board.exists("LOG/TOLCAP.3"));
    ::chmod(board.logDir.c_str(), 0700);
}

}  // namespace
