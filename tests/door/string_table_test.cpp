/*
 * Checks that the string table takes each entry from its 256-byte record in the board's strings
 * file, and what a short, long or absent file does. SetUp fills the fixture's strings in memory
 * and allocates an empty table; a test then calls writeStrings to put them on disk,
 * loadStringTable to read them and stringEntry to look them up. The table, startup and dropFile
 * are globals, so door state is reset before and after each test.
 */
#include "door/string_table.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "host/process.h"
#include "support/board_fixture.h"

namespace {

const char outOfRange[] = "STRINGBASE ERROR! INDEX OUT OF RANGE!";

class StringTableTest : public ::testing::Test {
protected:
    BoardFixture board;
    void SetUp() override {
        resetDoorState();
        startup.nodeNumber = 1;
        doorConfig = board.config;
        dropFile.language = 1;
        for (int k = 1; k <= 200; ++k) board.strings[static_cast<size_t>(k)] = "entry " + std::to_string(k);
        allocateStringTable();
    }
    void TearDown() override { resetDoorState(); }
};

TEST_F(StringTableTest, EntriesComeFromTheirRecords) {
    board.strings[71] = std::string(255, 'P');
    board.writeStrings();
    EXPECT_EQ(loadStringTable(), 0);
    // The first and last entry of each of the four blocks, where an off-by-one in the split would
    // show.
    for (int k : {1, 50, 51, 99, 100, 150, 151, 200}) EXPECT_EQ(stringEntry(k), "entry " + std::to_string(k));
    EXPECT_EQ(stringEntry(71), std::string(255, 'P'));
    EXPECT_EQ(stringEntry(0), outOfRange);
    EXPECT_EQ(stringEntry(201), outOfRange);
    EXPECT_EQ(stringEntry(-1), outOfRange);
}

TEST_F(StringTableTest, BlocksHaveTheBbsSizes) {
    // Entries 1-50, 51-99, 100-150, 151-200, 256 bytes each.
    board.writeStrings();
    loadStringTable();
    // Byte 0 of a record holds the text's length, so 255 characters is the longest entry.
    EXPECT_EQ(stringTable.blocks[1][0] , std::string("entry 51").size());
    EXPECT_EQ(stringTable.blocks[2][0], std::string("entry 100").size());
    // Entry 200 is at index 200 - 151 = 49 of the last block; the + 1 skips its length byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stringTable.blocks[3]) + 49 * 256 + 1, 9), "entry 200");
}

TEST_F(StringTableTest, LanguageAndNodeNameTheFile) {
    board.node = 12;
    board.drop.language = 2;
    board.strings[5] = "deux";
    board.writeStrings();
    EXPECT_TRUE(board.exists("SYSTEM/STRS2.12"));
    startup.nodeNumber = 12;
    dropFile.language = 2;
    EXPECT_EQ(loadStringTable(), 0);
    EXPECT_EQ(stringEntry(5), "deux");
}

TEST_F(StringTableTest, NoFileLeavesEveryEntryEmpty) {
    // Nothing has called writeStrings, so the strings set in SetUp never reached the disk.
    EXPECT_NE(loadStringTable(), 0);
    EXPECT_EQ(stringEntry(71), "");
    EXPECT_EQ(stringEntry(200), "");
}

TEST_F(StringTableTest, FewerThan150RecordsEndsWithReadPastEnd) {
    board.stringRecords = 149;
    board.writeStrings();
    try {
        loadStringTable();
        // Reached only if the load returns instead of throwing ProcessEnd.
        FAIL();
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 100);
    }
}

TEST_F(StringTableTest, From150RecordsTheRestStaysEmpty) {
    board.stringRecords = 160;
    board.writeStrings();
    EXPECT_EQ(loadStringTable(), 1);
    EXPECT_EQ(stringEntry(150), "entry 150");
    EXPECT_EQ(stringEntry(160), "entry 160");
    EXPECT_EQ(stringEntry(161), "");
    board.stringRecords = 150;
    board.writeStrings();
    // A fresh table, as entry 151 was filled by the 160-record load above.
    releaseStringTable();
    allocateStringTable();
    EXPECT_EQ(loadStringTable(), 1);
    EXPECT_EQ(stringEntry(151), "");
}

TEST_F(StringTableTest, RecordsAfter200AreIgnoredAndPartialOnesFail) {
    board.stringRecords = 200;
    board.writeStrings();
    std::string bytes = board.readFile("SYSTEM/STRS1.1");
    board.writeFile("SYSTEM/STRS1.1", bytes + std::string(256, '\x05') + "junk");
    EXPECT_EQ(loadStringTable(), 0);
    EXPECT_EQ(stringEntry(200), "entry 200");
    // A partial 200th record is a failed read: entry 200 stays as it was.
    board.writeFile("SYSTEM/STRS1.1", bytes.substr(0, 199 * 256 + 100));
    releaseStringTable();
    allocateStringTable();
    EXPECT_EQ(loadStringTable(), 1);
    EXPECT_EQ(stringEntry(199), "entry 199");
    EXPECT_EQ(stringEntry(200), "");
}

}  // namespace
