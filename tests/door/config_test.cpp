/*
 * Checks how the door reads its configuration record for a node. The board fixture writes a CONFIG
 * file and makes itself the TOLVAR directory, then loadConfig fills the global doorConfig and
 * returns 0 or a DOS error number. A file shorter than a record ends the run through ProcessEnd
 * instead of a return value.
 */
#include "door/config.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "host/process.h"
#include "support/board_fixture.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    BoardFixture board;
    void SetUp() override {
        resetDoorState();
        startup.nodeNumber = 1;
        board.useAsTolvar();
    }
};

TEST_F(ConfigTest, LoadsTheNodesRecord) {
    board.config.boardName = "Zorva";
    board.config.portSpeed = 2400;
    board.writeConfig();
    EXPECT_EQ(loadConfig(), 0);
    EXPECT_EQ(doorConfig.boardName, "Zorva");
    EXPECT_EQ(doorConfig.portSpeed, 2400);
    EXPECT_EQ(doorConfig.dataPath, board.dataDir);
}

// The node number is the file's extension in plain decimal, and a backslash at the end of TOLVAR
// must not spoil the path.
TEST_F(ConfigTest, NodeNumberInDecimalAndTrailingBackslash) {
    board.node = 12;
    board.config.boardName = "Twelve";
    board.writeConfig();
    startup.nodeNumber = 12;
    ::setenv("TOLVAR", (board.root + "\\").c_str(), 1);
    EXPECT_EQ(loadConfig(), 0);
    EXPECT_EQ(doorConfig.boardName, "Twelve");
}

TEST_F(ConfigTest, ALongerFileUsesItsFirstRecord) {
    board.config.boardName = "First";
    board.writeFile("CONFIG.1", encodedConfig(board.config) + std::string(500, 'x'));
    EXPECT_EQ(loadConfig(), 0);
    EXPECT_EQ(doorConfig.boardName, "First");
}

TEST_F(ConfigTest, MissingFileLeavesTheRecordZero) {
    doorConfig.boardName = "stale";
    // Error 2 is file not found.
    EXPECT_EQ(loadConfig(), 2);
    EXPECT_EQ(doorConfig.boardName, "stale");   // untouched: start-up starts from zero
}

TEST_F(ConfigTest, ShortFileEndsWithReadPastEnd) {
    // One byte less than the 10000-byte record that AllZerosIsAccepted loads.
    board.writeFile("CONFIG.1", std::string(9999, '\0'));
    try {
        loadConfig();
        FAIL() << "no end";
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 100);
    }
}

TEST_F(ConfigTest, AllZerosIsAccepted) {
    // Zero bytes decode to empty texts and zero numbers, and the loader does not reject them.
    board.writeFile("CONFIG.1", std::string(10000, '\0'));
    EXPECT_EQ(loadConfig(), 0);
    EXPECT_EQ(doorConfig.dataPath, "");
    EXPECT_EQ(doorConfig.portSpeed, 0);
}

}  // namespace
