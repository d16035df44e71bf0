#include "app/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "door/state.h"
#include "host/process.h"
#include "support/board_fixture.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::string names(const TopList& list, size_t count) {
    std::string result;
    for (size_t i = 0; i < count; ++i) result += list.slots[i].userName + ",";
    return result;
}

TEST(RankUser, StrictInsertionKeepsEarlierUsersFirstOnTies) {
    TopList list;
    rankUser(list, {"A", 100.0, 0});
    rankUser(list, {"B", 300.0, 0});
    rankUser(list, {"C", 100.0, 0});
    rankUser(list, {"D", 300.0, 0});
    rankUser(list, {"E", 200.0, 0});
    EXPECT_EQ(names(list, 6), "B,D,E,A,C,,");
    EXPECT_EQ(list.slots[5].uploadBytes, 0.0);
}

// A larger value read later goes above a run of equal ones without
// reordering the run.
TEST(RankUser, InsertionAboveTiesKeepsTheirOrder) {
    TopList list;
    rankUser(list, {"A", 100.0, 0});
    rankUser(list, {"B", 100.0, 0});
    rankUser(list, {"C", 200.0, 0});
    EXPECT_EQ(names(list, 4), "C,A,B,,");
    rankUser(list, {"D", 150.0, 0});
    rankUser(list, {"E", 100.0, 0});
    EXPECT_EQ(names(list, 6), "C,D,A,B,E,,");
}

TEST(RankUser, ZeroNegativeAndNonFiniteNeverRank) {
    TopList list;
    for (double bytes : {0.0, -0.0, -5.0, nan, inf, -inf, std::numeric_limits<double>::denorm_min()}) {
        rankUser(list, {"X", bytes, 0});
    }
    EXPECT_EQ(names(list, 2), "X,,");   // only the smallest positive value entered
    EXPECT_GT(list.slots[0].uploadBytes, 0.0);
    // Values beyond 2^63 rank by their size like any other.
    rankUser(list, {"BIG", 1e19, 0});
    EXPECT_EQ(list.slots[0].userName, "BIG");
}

TEST(RankUser, The31stIsDroppedLaterOneOnABoundaryTie) {
    TopList list;
    for (int i = 0; i < 30; ++i) rankUser(list, {"U" + std::to_string(i), 1000.0 - i, 0});
    rankUser(list, {"TIE", 971.0, 0});   // equal to the 30th: never passes it
    EXPECT_EQ(list.slots[29].userName, "U29");
    rankUser(list, {"TOP", 5000.0, 0});
    EXPECT_EQ(list.slots[0].userName, "TOP");
    EXPECT_EQ(list.slots[29].userName, "U28");
}

class ReportFilesTest : public ::testing::Test {
protected:
    BoardFixture board;
    void SetUp() override {
        resetDoorState();
        doorConfig = board.config;
    }
    void TearDown() override { resetDoorState(); }

    int endCode(void (*action)(BoardFixture&), BoardFixture& b) {
        try {
            action(b);
        } catch (const ProcessEnd& end) {
            return end.code;
        }
        return -1;
    }
};

TEST_F(ReportFilesTest, UsersFileSkipsHiddenUsersAndTheTrailingFragment) {
    board.users = {{"HIDDEN", 9e9, 1}, {"HIDDEN2", 8e9, 255}, {"ALICE", 10.0, 0}, {"BORIS", 20.0, 0}};
    board.writeUsers();
    UserRecordFields tail{"TAIL", 1e6, 0};
    board.writeFile("DATA/USERS.DAT", board.readFile("DATA/USERS.DAT") + encodedUser(tail).substr(0, 999));
    TopList list;
    rankUsersFile(list);
    EXPECT_EQ(names(list, 3), "BORIS,ALICE,,");
}

// The scan reads the byte count in place and judges it before it decodes
// the record: a count that is no finite number never ranks there either.
TEST_F(ReportFilesTest, UsersFileNeverRanksNonFiniteCounts) {
    board.users = {{"INF", inf, 0}, {"NAN", nan, 0}, {"NEGINF", -inf, 0}, {"ALICE", 10.0, 0}, {"HUGE", 1e300, 0}};
    board.writeUsers();
    TopList list;
    rankUsersFile(list);
    EXPECT_EQ(names(list, 3), "HUGE,ALICE,,");
}

TEST_F(ReportFilesTest, ManyUsersAcrossReadBlocks) {
    for (int i = 0; i < 1000; ++i) board.users.push_back({"U" + std::to_string(i), static_cast<double>(i % 400), 0});
    board.writeUsers();
    TopList list;
    rankUsersFile(list);
    // Each value below 200 occurs three times, the others twice; equal
    // values keep the order they were read in.
    EXPECT_EQ(list.slots[0].userName, "U399");
    EXPECT_EQ(list.slots[1].userName, "U799");
    EXPECT_EQ(list.slots[2].userName, "U398");
    EXPECT_EQ(list.slots[3].userName, "U798");
    EXPECT_EQ(list.slots[29].uploadBytes, 385.0);
    EXPECT_EQ(list.slots[28].userName, "U385");
    EXPECT_EQ(list.slots[29].userName, "U785");
}

// USERS.DAT cut while a window of it is mapped: the hidden user whose
// record lost its hidden flag (it lay past the new end, which reads as
// zeros) and everyone after him are taken back out of the list.
TEST_F(ReportFilesTest, UsersCutUnderTheWindowRankOnlyWholeRecords) {
    board.users = {{"ALICE", 10.0, 0}, {"BORIS", 20.0, 0}, {"CARLA", 30.0, 0}, {"HIDDEN", 9e9, 1},
                   {"EMIL", 40.0, 0}};
    board.writeUsers();
    const std::string path = board.dataDir + "/USERS.DAT";
    RecordFile file;
    ASSERT_EQ(recordOpen(file, path, userRecordSize, OpenFor::read), dosOk);
    RecordScan scan;
    // The window's size given: the door would read a file this small.
    recordScanBegin(scan, file, ScanBy::mapping, scanMapBytes);
    const uint8_t* records = nullptr;
    size_t count = 0;
    ASSERT_EQ(recordScanNext(scan, records, count), dosOk);
    ASSERT_EQ(count, 5u);
    ASSERT_EQ(::truncate(path.c_str(), 3 * 1000 + 300), 0);   // HIDDEN keeps his bytes, not his flag
    TopList list;
    rankUsersWindow(list, scan, records, count);
    recordScanEnd(scan);
    EXPECT_EQ(names(list, 4), "CARLA,BORIS,ALICE,,");
}

TEST_F(ReportFilesTest, EmptyUsersFileGivesAnEmptyList) {
    board.writeUsers();
    TopList list;
    rankUsersFile(list);
    EXPECT_EQ(list.slots[0].userName, "");
}

TEST_F(ReportFilesTest, UsersFileFailuresEndWithTheirDosError) {
    auto scan = [](BoardFixture&) {
        TopList list;
        rankUsersFile(list);
    };
    EXPECT_EQ(endCode(scan, board), 2);
    doorConfig.dataPath = board.root + "\\NODIR";
    EXPECT_EQ(endCode(scan, board), 3);
    doorConfig.dataPath = board.dataDir;
    board.writeFile("DATA/USERS.DAT/x", "");   // a directory of that name
    EXPECT_EQ(endCode(scan, board), 5);
}

TEST_F(ReportFilesTest, TotalsSumUpToTheFirstGap) {
    board.writeBoardStatsFile(1, {1, 2, 10.0, 20.0});
    board.writeBoardStatsFile(2, {3, 4, 30.0, 40.0});
    board.writeBoardStatsFile(4, {100, 100, 1000.0, 1000.0});
    BoardTotals totals;
    sumBoardTotals(totals);
    EXPECT_EQ(totals.downloadFiles, 4);
    EXPECT_EQ(totals.uploadFiles, 6);
    EXPECT_EQ(totals.downloadBytes, 40.0);
    EXPECT_EQ(totals.uploadBytes, 60.0);
}

TEST_F(ReportFilesTest, NoFirstTotalsFileGivesZeros) {
    board.writeBoardStatsFile(2, {3, 4, 30.0, 40.0});
    BoardTotals totals;
    sumBoardTotals(totals);
    EXPECT_EQ(totals.uploadFiles, 0);
    EXPECT_EQ(totals.uploadBytes, 0.0);
}

TEST_F(ReportFilesTest, FileCountsWrapAndNonFiniteBytesAddNothing) {
    board.writeBoardStatsFile(1, {2147483647, -2147483647 - 1, nan, inf});
    board.writeBoardStatsFile(2, {1, -1, 5.0, 7.0});
    BoardTotals totals;
    sumBoardTotals(totals);
    EXPECT_EQ(totals.downloadFiles, -2147483647 - 1);
    EXPECT_EQ(totals.uploadFiles, 2147483647);
    EXPECT_EQ(totals.downloadBytes, 5.0);
    EXPECT_EQ(totals.uploadBytes, 7.0);
}

TEST_F(ReportFilesTest, ShortTotalsFileEndsWithReadPastEnd) {
    board.writeBoardStatsFile(1, {1, 2, 10.0, 20.0});
    board.writeFile("DATA/BBS2.DAT", std::string(349, '\0'));
    auto sum = [](BoardFixture&) {
        BoardTotals totals;
        sumBoardTotals(totals);
    };
    EXPECT_EQ(endCode(sum, board), 100);
}

// The totals files are found whatever their case; a folder under the name
// is no totals file and ends the sum there.
TEST_F(ReportFilesTest, TotalsFilesInAnyCaseAndOnlyPlainFiles) {
    board.writeFile("DATA/bbs1.dat", encodedBoardStats({1, 2, 10.0, 20.0}));
    board.writeFile("DATA/Bbs2.Dat", encodedBoardStats({3, 4, 30.0, 40.0}));
    std::filesystem::create_directories(board.root + "/DATA/BBS3.DAT");
    board.writeBoardStatsFile(4, {100, 100, 1000.0, 1000.0});
    BoardTotals totals;
    sumBoardTotals(totals);
    EXPECT_EQ(totals.uploadFiles, 6);
    EXPECT_EQ(totals.uploadBytes, 60.0);
}

}  // namespace
