// Conference lookups on small CONFCFG, CONFDATA and .NFO files: the column
// reading, the word reading, missing files and files that are not what they
// should be.
#include <gtest/gtest.h>

#include <string>

#include "door/conference.h"
#include "door/state.h"
#include "output/translate.h"
#include "host/process.h"
#include "support/board_fixture.h"
#include "support/process_end.h"

namespace {

// A CONFCFG line in its fixed columns: number ending in column 16, name in
// 20-39, directory from 40.
std::string confLine(const std::string& number, const std::string& name, const std::string& dir) {
    std::string line = "CONFERENCE   ";
    line += std::string(3 - number.size(), ' ') + number + "   ";
    line += name + std::string(20 - name.size(), ' ');
    return line + dir;
}

std::string lines(std::initializer_list<std::string> all) {
    std::string text;
    for (const std::string& line : all) text += line + "\r\n";
    return text;
}

class ConferenceTest : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        resetDoorState();
        doorConfig.systemPath = board.systemDir;
        doorConfig.conferencePath = board.confDir;
        startup.nodeNumber = 1;
        dropFile.dropNodeNumber = 1;
        dropFile.confAccess = "GRP";
        dropFile.emulation = "ANS";
    }

    void writeConfcfg(const std::string& text) { board.writeFile("SYSTEM/CONFCFG.1", text); }
    void writeNfo(const std::string& text) { board.writeFile("CONF/GRP.NFO", text); }
    // A conference directory under the board with its CONFDATA.1.
    std::string writeConfdata(const std::string& dirName, const std::string& text) {
        board.writeFile(dirName + "/CONFDATA.1", text);
        return board.path(dirName);
    }
};

TEST_F(ConferenceTest, PositionInTheAccessGroupList) {
    writeNfo(lines({"CONFERENCE 5", "CONFERENCE 0", "conference 2", "FOO 7", "", "CONFERENCE 7"}));
    EXPECT_EQ(confPosition(5), 1);
    EXPECT_EQ(confPosition(2), 2);
    EXPECT_EQ(confPosition(7), -1);   // after the empty line
    EXPECT_EQ(confPosition(0), 0);

    // A number listed twice yields its last position; 03 reads as 3.
    writeNfo(lines({"CONFERENCE 3", "CONFERENCE 4", "CONFERENCE 03"}));
    EXPECT_EQ(confPosition(3), 3);
}

TEST_F(ConferenceTest, NameByColumns) {
    writeConfcfg(lines({
        "; comment CONFERENCE   1",
        confLine("0", "Main_Board", "C:\\BBS\\MAIN"),
        confLine("1", "Files_Area", "C:\\BBS\\FILES"),
        // The number starts in column 14 and is followed by blanks: reads 0.
        "CONFERENCE   2  " + std::string(3, ' ') + "Left_Aligned",
        confLine("007", "Seven", "C:\\BBS\\SEVEN"),
        "conference   8   Lower_Case",
        confLine("9", "Nine_Lives_Long_Name", "D"),
        "",
        confLine("12", "After_Empty", "E"),
    }));
    EXPECT_EQ(confName(0), "Main Board");
    EXPECT_EQ(confName(1), "Files Area");
    EXPECT_EQ(confName(2), "");
    EXPECT_EQ(confName(7), "Seven");
    EXPECT_EQ(confName(8), "");
    EXPECT_EQ(confName(9), "Nine Lives Long Name");
    EXPECT_EQ(confName(12), "");   // the empty line ends the search
    writeConfcfg(lines({confLine("1", "Files_Area", "C:\\BBS\\FILES")}));
    EXPECT_EQ(confName(13), "");   // end of the file

    // confName removes a trailing backslash of the system directory.
    doorConfig.systemPath = board.systemDir + "\\";
    EXPECT_EQ(confName(1), "Files Area");
}

TEST_F(ConferenceTest, DirectoryByWords) {
    writeConfcfg(lines({
        ";CONFERENCE 3 x C:\\WRONG",
        confLine("03", "Zero_Three", "C:\\BBS\\ZERO3"),
        confLine("3", "Three", "C:\\BBS\\THREE"),
        confLine("4", "Four", ""),
        "",
        confLine("5", "Five", "C:\\BBS\\FIVE"),
    }));
    EXPECT_EQ(confDirectory(3), "C:\\BBS\\THREE");   // 03 is not 3 as text
    // Word 4 of a line ending in blanks is a single blank.
    EXPECT_EQ(confDirectory(4), " ");
    EXPECT_EQ(confDirectory(5), "");                  // after the empty line
    startup.nodeNumber = 2;                           // no CONFCFG.2: no message
    EXPECT_EQ(confDirectory(3), "");
}

TEST_F(ConferenceTest, LastDirectoryIsTheLargestFilePath) {
    std::string dir = writeConfdata("MAIN", lines({"CONF_FILEPATH 1", "; CONF_FILEPATH 99", "CONF_FILEPATH 12",
                                                   "conf_filepath 7", "CONF_NAME 50", "CONF_FILEPATH x"}));
    writeConfcfg(lines({confLine("1", "Main", dir)}));
    EXPECT_EQ(confLastDir(1), 12);

    // Only the low byte of a larger number is kept.
    writeConfdata("MAIN", lines({"CONF_FILEPATH 300", "CONF_FILEPATH 40"}));
    EXPECT_EQ(confLastDir(1), 44);
    writeConfdata("MAIN", lines({"nothing here"}));
    EXPECT_EQ(confLastDir(1), 0);
}

TEST_F(ConferenceTest, MissingFilesEndTheRunWithTheirErrorNumber) {
    // No .NFO, even for conference 0.
    EXPECT_EQ(exitCodeOf([] { confPosition(0); }), 2);
    EXPECT_EQ(exitCodeOf([] { confName(1); }), 2);
    // No CONFCFG: the directory is empty, so CONFDATA is looked for in "\".
    EXPECT_EQ(exitCodeOf([] { confLastDir(1); }), 2);
    doorConfig.conferencePath = board.path("NOWHERE");
    EXPECT_EQ(exitCodeOf([] { confPosition(1); }), 3);
}

TEST_F(ConferenceTest, CodesReadTheConferenceFiles) {
    std::string dir = writeConfdata("MAIN", lines({"CONF_FILEPATH 6"}));
    writeConfcfg(lines({confLine("4", "Main_Board", dir)}));
    writeNfo(lines({"CONFERENCE 2", "CONFERENCE 4"}));
    dropFile.conference = 0x104;   // the low byte selects conference 4
    doorConfig.confOrdinalNumbers = 1;
    Pieces pieces = translateCodes("@CONFNAME@|@CONFNUM@|@LASTDIR@");
    EXPECT_EQ(pieces.piece[0], "Main Board|2|6");
    doorConfig.confOrdinalNumbers = 0;
    EXPECT_EQ(translateCodes("@CONFNUM@").piece[0], "260");

    board.writeFile("SYSTEM/CONFCFG.1", "");
    dropFile.dropNodeNumber = 9;
    EXPECT_EQ(exitCodeOf([] { translateCodes("@CONFNAME@"); }), 2);
}

TEST_F(ConferenceTest, LongLinesBinaryBytesAndNoFinalLineEnd) {
    std::string longName = confLine("1", "Long_Line", "C:\\" + std::string(400, 'D'));
    std::string binaryName = confLine("2", std::string("Bi\0n\xFF", 5), "X");
    std::string notConference = confLine("2", "Hidden", "Y");
    notConference[3] = '\0';
    writeConfcfg(std::string(300, 'x') + "\r\n" + longName + "\r\n" + notConference + "\r\n" + binaryName +
                 "\r\n" + confLine("3", "Last", "C:\\L"));
    EXPECT_EQ(confName(1), "Long Line");
    // Word 4 of a line cut at 255 characters.
    EXPECT_EQ(confDirectory(1), "C:\\" + std::string(255 - 42, 'D'));
    EXPECT_EQ(confName(2), std::string("Bi\0n\xFF", 5));
    EXPECT_EQ(confName(3), "Last");
    EXPECT_EQ(confDirectory(3), "C:\\L");

    // A Ctrl-Z ends the file.
    writeNfo("CONFERENCE 1\r\n\x1A" "CONFERENCE 2\r\n");
    EXPECT_EQ(confPosition(2), -1);
    // Bare LF and CR line ends.
    writeNfo("CONFERENCE 1\nCONFERENCE 2\rCONFERENCE 3");
    EXPECT_EQ(confPosition(3), 3);
}

TEST_F(ConferenceTest, AMillionLinesGiveADefinedAnswer) {
    std::string text;
    text.reserve(14000000);
    for (int i = 0; i < 1000000; ++i) text += "CONFERENCE 9\r\n";
    text += "CONFERENCE 5\r\n";
    writeNfo(text);
    // The position counts in 16 bits: 1000001 wraps to 16961.
    EXPECT_EQ(confPosition(5), 16961);
    writeConfcfg(text);
    EXPECT_EQ(confName(5), "");
    EXPECT_EQ(confDirectory(5), "");
}

}  // namespace
