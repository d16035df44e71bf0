// The two ends of a run: every closeDoor reason with its node file, what
// the caller is sent, the hang-up, the closing lines and the exit code; and
// the plain doorEnd.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "door/string_table.h"
#include "output/capture.h"
#include "host/process.h"
#include "testing/screen_helpers.h"
#include "support/board_fixture.h"
#include "support/door_session.h"

namespace {

class ShutdownTest : public ::testing::Test {
protected:
    // Runs after board and door are constructed, so the paths set here replace whatever those two
    // left in doorConfig. The string table and the kit blocks are marked as allocated so that a
    // test can see them being released.
    ShutdownTest() {
        doorConfig.dataPath = board.config.dataPath;
        doorConfig.logPath = board.config.logPath;
        dropFile.timeLeftSeconds = 1234;
        allocateStringTable();
        kitBlocks.allocated = true;
    }
    // closeDoor finishes by ending the process. runUntilEnd catches that end and hands back the
    // exit code, so the test goes on and can look at the state left behind.
    int close(uint8_t code, const std::string& reason, bool dropLine) {
        return door.runUntilEnd([&] { closeDoor(code, reason, dropLine); });
    }
    // Searches the whole history of line changes rather than the final state, so a drop counts
    // even if DTR is raised again later.
    bool dtrDropped() const {
        for (const auto& change : door.line.controls)
            if (change.line == "DTR" && !change.on) return true;
        return false;
    }
    bool nodeWritten() const { return board.exists("DATA/NODE.1"); }
    // Byte 71 is the status in the node record, the place where encodeNodeStatus puts nodeStatus.
    // at() throws if the file is shorter than that.
    uint8_t nodeStatusByte() const { return static_cast<uint8_t>(board.readFile("DATA/NODE.1").at(71)); }

    BoardFixture board;
    DoorSession door;
};

struct ReasonCase {
    const char* reason;
    uint8_t code;
    bool dropLine;
};

// googletest finds this function through the argument's type. Without it a failing case would be
// listed as raw bytes instead of by its reason.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << '"' << c.reason << '"'; }

class CloseReasonTest : public ShutdownTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(CloseReasonTest, EveryReasonFreesTheNodeAndEndsAsItsRowSays) {
    // The old file is longer than a record, so the size check below fails if the new record is
    // merely written over its beginning.
    board.writeFile("DATA/NODE.1", std::string(300, 'x'));   // a longer, older record
    dropFile.userName = "JOHN DOE";
    EXPECT_EQ(close(GetParam().code, GetParam().reason, GetParam().dropLine), GetParam().code);

    ASSERT_TRUE(nodeWritten());
    EXPECT_EQ(board.readFile("DATA/NODE.1").size(), nodeRecordSize);
    EXPECT_EQ(nodeStatusByte(), 0);

    std::string sent = door.sent();
    if (GetParam().dropLine) {
        EXPECT_EQ(sent, "NO CARRIER\r\r");
        EXPECT_TRUE(dtrDropped());
    } else {
        EXPECT_EQ(sent, "");
        // Not dropping the line means that no text is sent, but DTR still falls unless the code is
        // 100. The row "Kept line, code 0" covers exactly that difference.
        EXPECT_EQ(dtrDropped(), GetParam().code != 100);
    }

    std::string banner = rowText(1);
    EXPECT_NE(banner.find("1.2"), std::string::npos);
    // Padding with 73 spaces and then cutting to 73 gives the banner's expected cells whether it
    // is shorter or longer than that.
    EXPECT_EQ(cellText(1, 1, 73), (doorKitBanner() + std::string(73, ' ')).substr(0, 73));
    EXPECT_EQ(rowText(2), std::string(76, '\xC4'));
    EXPECT_EQ(rowText(3), "\xFE Closing Comport.");
    EXPECT_EQ(rowText(4), std::string("\xFE ") + GetParam().reason);
    EXPECT_EQ(textScreen().winTop, 1);   // the door's window and status line are gone
    EXPECT_EQ(stringTable.blocks[0], nullptr);
    EXPECT_FALSE(kitBlocks.allocated);
}

INSTANTIATE_TEST_SUITE_P(Reasons, CloseReasonTest,
                         ::testing::Values(ReasonCase{"Lost carrier", 0, true},
                                           ReasonCase{"Forced logoff", 0, true},
                                           ReasonCase{"Usertime expired", 0, true},
                                           ReasonCase{"User timeout", 0, true},
                                           ReasonCase{"Sysop hangup.", 0, true},
                                           ReasonCase{"Sysop exit.", 100, false},
                                           ReasonCase{"Kept line, code 0", 0, false}));

TEST_F(ShutdownTest, NodeWithoutAPortSendsNothingButStillClosesTheComport) {
    // Speed 0 means a node without a port: no farewell and no DTR change even though dropLine is
    // true, while the screen lines and the node file stay the same.
    doorConfig.portSpeed = 0;
    EXPECT_EQ(close(0, "Lost carrier", true), 0);
    EXPECT_EQ(door.sent(), "");
    EXPECT_FALSE(dtrDropped());
    EXPECT_EQ(rowText(3), "\xFE Closing Comport.");
    EXPECT_EQ(rowText(4), "\xFE Lost carrier");
    EXPECT_TRUE(nodeWritten());
}

TEST_F(ShutdownTest, EmptyReasonAddsNoLastLine) {
    EXPECT_EQ(close(0, "", true), 0);
    EXPECT_EQ(rowText(3), "\xFE Closing Comport.");
    // Not even the marker character may appear when there is no text to follow it.
    EXPECT_EQ(rowText(4), "");
}

TEST_F(ShutdownTest, CaptureIsClosed) {
    dropFile.captureOn = 1;
    openCapture();
    ASSERT_TRUE(capture.open);
    close(0, "Sysop hangup.", true);
    EXPECT_FALSE(capture.open);
}

TEST_F(ShutdownTest, TerminationSignalDuringTheCloseDoesNotCutItShort) {
    installSignalHandlers();
    resetSignalState();
    // The handler is installed first, because an unhandled SIGTERM would kill the test program.
    // The signal is then already pending when closeDoor starts, and the full close must still run
    // with its own exit code.
    raise(SIGTERM);
    EXPECT_EQ(close(0, "Lost carrier", true), 0);
    EXPECT_EQ(rowText(4), "\xFE Lost carrier");
    EXPECT_EQ(door.sent(), "NO CARRIER\r\r");
    // Clears the pending signal so that it does not reach the tests that follow.
    resetSignalState();
}

TEST_F(ShutdownTest, DoorEndLeavesTheLineUpAndTheNodeFileAlone) {
    dropFile.captureOn = 1;
    openCapture();
    // cells counts from 0 and charAt from 1, so this is the same cell as charAt(1, 1) below. It
    // would change if doorEnd cleared the screen as closeDoor does.
    textScreen().cells[0][0].ch = 'R';   // the report's screen stays
    doorEnd();
    EXPECT_FALSE(nodeWritten());
    EXPECT_FALSE(dtrDropped());
    EXPECT_EQ(door.sent(), "");
    EXPECT_FALSE(capture.open);
    EXPECT_EQ(stringTable.blocks[0], nullptr);
    EXPECT_EQ(charAt(1, 1), 'R');
}

}  // namespace
