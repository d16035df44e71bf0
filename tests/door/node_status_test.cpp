// NODE.<node>: the 106-byte record, field by field at its offsets, built
// from zero bytes every time.
#include <gtest/gtest.h>

#include <string>

#include "door/node_status.h"
#include "door/state.h"
#include "support/board_fixture.h"

namespace {

// Reads four bytes stored low byte first, going from the highest down: 04 03 02 01 becomes
// 0x01020304. The cast to uint8_t keeps a byte above 0x7F from spreading its sign, and at() throws
// if the record is too short.
int32_t int32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + static_cast<size_t>(i)));
    return static_cast<int32_t>(value);
}

// The fields get different values, so a field written at the wrong offset shows up as a wrong
// number. The -5 checks that the sign survives, and 0xAB that the last byte is kept as it is.
class NodeStatusTest : public ::testing::Test {
protected:
    NodeStatusTest() {
        resetDoorState();
        doorConfig.dataPath = board.config.dataPath;
        doorConfig.portSpeed = 38400;
        startup.nodeNumber = 7;
        dropFile.userName = "JOHN DOE";
        dropFile.userLocation = "SPRINGFIELD, IL";
        dropFile.passThrough1114 = 0x01020304;
        dropFile.who1 = 9;
        dropFile.timeLeftSeconds = 2700;
        dropFile.passThrough384 = -5;
        dropFile.conference = 12;
        dropFile.passThrough1119 = 0xAB;
    }
    std::string node() const { return board.readFile("DATA/NODE.7"); }
    BoardFixture board;
};

TEST_F(NodeStatusTest, EveryFieldAtItsOffset) {
    writeNodeStatus(17, "In chat");
    std::string rec = node();
    ASSERT_EQ(rec.size(), 106u);
    // Texts are stored as a length byte followed by a fixed field: 30 characters for the name at
    // 0, 30 for the location at 31, and 20 for the activity at 72.
    EXPECT_EQ(rec[0], 8);
    EXPECT_EQ(rec.substr(1, 8), "JOHN DOE");
    EXPECT_EQ(rec[31], 15);
    EXPECT_EQ(rec.substr(32, 15), "SPRINGFIELD, IL");
    EXPECT_EQ(int32At(rec, 62), 0x01020304);
    EXPECT_EQ(int32At(rec, 66), 38400);
    EXPECT_EQ(static_cast<uint8_t>(rec[70]), 9);
    EXPECT_EQ(static_cast<uint8_t>(rec[71]), 17);
    EXPECT_EQ(rec[72], 7);
    EXPECT_EQ(rec.substr(73, 7), "In chat");
    EXPECT_EQ(int32At(rec, 93), 2700);
    EXPECT_EQ(int32At(rec, 97), -5);
    EXPECT_EQ(int32At(rec, 101), 12);
    EXPECT_EQ(static_cast<uint8_t>(rec[105]), 0xAB);
}

TEST_F(NodeStatusTest, BytesAfterEachTextAreZero) {
    writeNodeStatus(0, "");
    std::string rec = node();
    // The name takes bytes 1 to 8, so 9 to 30 are unused and must be zero. The location leaves 47
    // to 61, and the empty activity leaves its length byte and 20 characters.
    EXPECT_EQ(rec.substr(9, 22), std::string(22, '\0'));
    EXPECT_EQ(rec.substr(47, 15), std::string(15, '\0'));
    EXPECT_EQ(rec.substr(72, 21), std::string(21, '\0'));
}

TEST_F(NodeStatusTest, LongTextsAreCutToTheirFields) {
    // Thirty characters fill the name field exactly. The activity has 24, so its last four are
    // dropped and the length byte says 20.
    dropFile.userName = std::string(30, 'N');
    writeNodeStatus(0, "An activity of 25 chars.");
    std::string rec = node();
    EXPECT_EQ(rec[0], 30);
    EXPECT_EQ(rec.substr(1, 30), std::string(30, 'N'));
    EXPECT_EQ(rec[31], 15);   // the location follows right behind the name
    EXPECT_EQ(rec[72], 20);
    EXPECT_EQ(rec.substr(73, 20), "An activity of 25 ch");
}

TEST_F(NodeStatusTest, ReplacesALongerFileWhole) {
    // The old bytes are 0xFF, so either a kept tail or unwritten padding would show.
    board.writeFile("DATA/NODE.7", std::string(500, '\xFF'));
    writeNodeStatus(0, "");
    EXPECT_EQ(node().size(), 106u);
    EXPECT_EQ(node().substr(9, 22), std::string(22, '\0'));
}

TEST_F(NodeStatusTest, UnwritableDirectoryIsNoFailure) {
    // The status file is extra information for others, so a failed write is passed over and the
    // door goes on.
    doorConfig.dataPath = board.root + "/NO-SUCH-DIR";
    EXPECT_NO_THROW(writeNodeStatus(0, ""));
}

}  // namespace
