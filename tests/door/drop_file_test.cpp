/*
 * Checks how the caller's data is read from the drop files in the data directory. TOLDOOR is read
 * first, and SXDOOR then replaces the result if the configuration asks for it and the file is
 * there. The tests write encoded records through the board fixture, call loadDropFile and look at
 * the global dropFile. A missing TOLDOOR or a short record of either kind ends the run.
 */
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"
#include "support/process_end.h"

namespace {

class DropFileTest : public ::testing::Test {
protected:
    BoardFixture board;
    void SetUp() override {
        resetDoorState();
        startup.nodeNumber = 1;
        // The configuration is copied straight from the board, so no CONFIG file has to be written
        // or loaded.
        doorConfig = board.config;
    }
};

TEST_F(DropFileTest, ReadsToldoor) {
    board.drop.userName = "ALICE";
    board.drop.timeLeftSeconds = 1234;
    board.writeDropFile();
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "ALICE");
    EXPECT_EQ(dropFile.timeLeftSeconds, 1234);
}

TEST_F(DropFileTest, SxDoorReplacesEverythingWhenAsked) {
    board.drop.userName = "ALICE";
    // Set here and left unset in the SXDOOR record, so the 0 expected at the end shows that the
    // two records are not merged.
    board.drop.captureOn = 1;
    board.writeDropFile();
    DropFile sx;
    sx.userName = "BORIS";
    board.writeSxDoor(sx);
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "ALICE");   // readSxDoor is 0
    doorConfig.readSxDoor = 1;
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "BORIS");
    EXPECT_EQ(dropFile.captureOn, 0);
    EXPECT_EQ(dropFile.emulation, "");
}

TEST_F(DropFileTest, NoSxDoorKeepsToldoor) {
    doorConfig.readSxDoor = 1;
    board.drop.userName = "ALICE";
    board.writeDropFile();
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "ALICE");
    // A directory of that name is no drop file either.
    board.writeFile("DATA/SXDOOR.1/x", "");
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "ALICE");
}

// Start-up has seen the drop file: one that then does not open ends the run
// with its error and its name, not as a caller without a name.
TEST_F(DropFileTest, ToldoorThatDoesNotOpenEndsTheRunNamed) {
    // The end is caught inside this process, so the screen and the door state can still be
    // examined afterwards.
    EXPECT_EQ(exitCodeOf(loadDropFile), 2);
    EXPECT_EQ(dropFile.userName, "");
    EXPECT_NE(screenRowText(3).find("TOLDOOR.1: file not found (DOS error 2)"), std::string::npos)
        << screenRowText(3);
}

TEST_F(DropFileTest, OnlyTheFirstRecordCounts) {
    board.drop.userName = "FIRST";
    DropFile second;
    second.userName = "SECOND";
    board.writeFile("DATA/TOLDOOR.1", encodedDropFile(board.drop) + encodedDropFile(second));
    loadDropFile();
    EXPECT_EQ(dropFile.userName, "FIRST");
}

TEST_F(DropFileTest, ShortFilesEndWithReadPastEnd) {
    const std::string shortRecord = encodedDropFile(board.drop).substr(0, 1452);
    for (const char* name : {"DATA/TOLDOOR.1", "DATA/SXDOOR.1"}) {
        // A whole TOLDOOR is written on each pass before the named file is shortened. On the
        // second pass TOLDOOR therefore loads, and the end must come from SXDOOR.
        board.writeDropFile();
        board.writeFile(name, shortRecord);
        doorConfig.readSxDoor = 1;
        try {
            loadDropFile();
            ADD_FAILURE() << name;
        } catch (const ProcessEnd& end) {
            EXPECT_EQ(end.code, 100) << name;
        }
    }
}

}  // namespace
