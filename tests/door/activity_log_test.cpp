// LOG<node>.TXT: the line format, appending, and the local-session rule.
#include <gtest/gtest.h>

#include <string>

#include "door/activity_log.h"
#include "door/state.h"
#include "testing/fake_clock.h"
#include "support/board_fixture.h"

namespace {

// The board is a member, so its directories and paths exist before the constructor body copies the
// log path from it.
class ActivityLogTest : public ::testing::Test {
protected:
    ActivityLogTest() {
        // The reset comes first because the door state is global and would otherwise wipe the
        // settings made below.
        resetDoorState();
        installFakeClock().set(10, 15, 2);
        doorConfig.logPath = board.config.logPath;
        // The node number in the drop file picks the file name, here LOG3.TXT.
        dropFile.dropNodeNumber = 3;
    }
    ~ActivityLogTest() override { uninstallFakeClock(); }
    BoardFixture board;
};

TEST_F(ActivityLogTest, FirstLineCreatesTheFileAndLaterOnesAppend) {
    EXPECT_FALSE(board.exists("LOG/LOG3.TXT"));
    writeLog("Sysop started linechat.");
    // A line is the time, two spaces, the text and CR LF. The second call adds to the file with
    // its own time.
    EXPECT_EQ(board.readFile("LOG/LOG3.TXT"), "10:15:02  Sysop started linechat.\r\n");
    fakeClock().set(10, 20, 0);
    writeLog("Sysop ended linechat.");
    EXPECT_EQ(board.readFile("LOG/LOG3.TXT"),
              "10:15:02  Sysop started linechat.\r\n10:20:00  Sysop ended linechat.\r\n");
}

TEST_F(ActivityLogTest, KeepsWhatTheBbsWroteBefore) {
    board.writeFile("LOG/LOG3.TXT", "09:00:00  Caller logged on\r\n");
    writeLog("Sysop started splitchat.");
    EXPECT_EQ(board.readFile("LOG/LOG3.TXT"), "09:00:00  Caller logged on\r\n10:15:02  Sysop started splitchat.\r\n");
}

TEST_F(ActivityLogTest, LocalSessionWritesNothing) {
    // This flag alone stops the log: the path and node number are still valid.
    dropFile.localMode = 1;
    writeLog("Sysop started linechat.");
    EXPECT_FALSE(board.exists("LOG/LOG3.TXT"));
}

TEST_F(ActivityLogTest, MissingDirectoryLosesTheLineQuietly) {
    // A log that can't be opened must not end the caller's session, so the line is dropped without
    // an exception.
    doorConfig.logPath = board.root + "/NO-SUCH-DIR";
    EXPECT_NO_THROW(writeLog("Sysop started linechat."));
}

}  // namespace
