// The door binary's start-up on generated trees: every refusal with its
// three lines (copied to standard error by the headless console) and exit
// code, and the start-ups that must be accepted.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/board_fixture.h"
#include "support/run_program.h"

namespace {

const std::string banner = "Zorva Door Kit (FOSSIL/UART build) v" ZORVA_VERSION;
// 76 box-drawing rules (CP437 0xC4) and the square bullet (0xFE), as UTF-8.
std::string rule() {
    std::string r;
    for (int i = 0; i < 76; ++i) r += "\u2500";
    return r;
}
std::string failureText(const std::string& message) {
    return banner + "\n" + rule() + "\n\u25A0 " + message + "\n";
}

const char nodeMessage[] = "Nodenumber expected on Commandline [1-225]";
const char tolvarMessage[] = "Set enviromentstring (e.g. SET TOLVAR=C:\\TOLVAR)";

class StartupE2E : public ::testing::Test {
protected:
    BoardFixture board;

    ProgramResult door(const std::vector<std::string>& args, const std::string& tolvar) {
        ProgramRun run;
        run.args = args;
        run.setEnv = {{"TOLVAR", tolvar}, {"TOLVAR_CONSOLE", "none"}};
        run.unsetEnv = {"TOLVAR_COM1"};
        run.closeInputAfterWrite = true;
        return runProgram(ZORVA_DOOR_BINARY, run);
    }
    ProgramResult door(const std::vector<std::string>& args) { return door(args, board.root); }

    void expectFailure(const ProgramResult& r, const std::string& message) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, failureText(message));
        EXPECT_FALSE(r.timedOut);
    }
    // The node's files in place but no USERS.DAT: a start-up that succeeds
    // ends at the report with DOS error 2, before any key is awaited.
    void writeNodeWithoutUsers() {
        board.writeConfig();
        board.writeDropFile();
        board.writeStrings();
    }
};

TEST_F(StartupE2E, TolvarMissingOrEmpty) {
    writeNodeWithoutUsers();
    ProgramRun run;
    run.args = {"1"};
    run.setEnv = {{"TOLVAR_CONSOLE", "none"}};
    run.unsetEnv = {"TOLVAR"};
    run.closeInputAfterWrite = true;
    expectFailure(runProgram(ZORVA_DOOR_BINARY, run), tolvarMessage);
    expectFailure(door({"1"}, ""), tolvarMessage);
    // The variable is looked at before the node number.
    expectFailure(door({"abc"}, ""), tolvarMessage);
}

TEST_F(StartupE2E, BadNodeNumbers) {
    writeNodeWithoutUsers();
    for (const char* node : {"0", "226", "-1", "257", "65537", "abc", "", "1a", " ", "4294967297"}) {
        SCOPED_TRACE(node);
        expectFailure(door({node}), nodeMessage);
    }
    expectFailure(door({}), nodeMessage);
}

TEST_F(StartupE2E, NodesOneAnd225AreAccepted) {
    for (int node : {1, 225}) {
        SCOPED_TRACE(node);
        board.node = node;
        board.drop.dropNodeNumber = static_cast<uint8_t>(node);
        writeNodeWithoutUsers();
        ProgramResult r = door({std::to_string(node)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.find(nodeMessage), std::string::npos);
    }
}

TEST_F(StartupE2E, MissingConfigShowsTheHomeWithoutItsBackslash) {
    writeNodeWithoutUsers();
    expectFailure(door({"2"}), board.root + "\\CONFIG.2 does not exist!");
    expectFailure(door({"2"}, board.root + "\\"), board.root + "\\CONFIG.2 does not exist!");
    // A directory of that name is not a configuration file.
    std::filesystem::create_directories(board.path("CONFIG.3"));
    expectFailure(door({"3"}), board.root + "\\CONFIG.3 does not exist!");
}

TEST_F(StartupE2E, MissingDropFileShowsTheDataDirectory) {
    board.config.dataPath = board.dataDir + "\\";
    board.writeConfig();
    expectFailure(door({"1"}), board.dataDir + "\\TOLDOOR.1 does not exist!");
}

// "01" is checked as typed and opened in decimal.
TEST_F(StartupE2E, LeadingZeroChecksAsTypedAndOpensInDecimal) {
    writeNodeWithoutUsers();
    expectFailure(door({"01"}), board.root + "\\CONFIG.01 does not exist!");
    board.writeFile("CONFIG.01", "only looked for");
    expectFailure(door({"01"}), board.dataDir + "\\TOLDOOR.01 does not exist!");
    board.writeFile("DATA/TOLDOOR.01", "only looked for");
    ProgramResult r = door({"01"});
    EXPECT_EQ(r.exitCode, 2);   // CONFIG.1 was read: its data directory has no USERS.DAT
}

TEST_F(StartupE2E, ShortRecordsEndWithReadPastEnd) {
    writeNodeWithoutUsers();
    board.writeFile("CONFIG.1", encodedConfig(board.config).substr(0, 9999));
    EXPECT_EQ(door({"1"}).exitCode, 100);
    board.writeConfig();
    board.writeFile("DATA/TOLDOOR.1", encodedDropFile(board.drop).substr(0, 1452));
    EXPECT_EQ(door({"1"}).exitCode, 100);
    board.writeDropFile();
    board.stringRecords = 149;
    board.writeStrings();
    EXPECT_EQ(door({"1"}).exitCode, 100);
    // With the quick start the string table is not read at all.
    EXPECT_EQ(door({"1", "quick"}).exitCode, 2);
}

TEST_F(StartupE2E, UsersFileFailuresGiveTheirDosError) {
    writeNodeWithoutUsers();
    EXPECT_EQ(door({"1"}).exitCode, 2);
    std::filesystem::create_directories(board.path("DATA/USERS.DAT"));
    EXPECT_EQ(door({"1"}).exitCode, 5);
}

TEST_F(StartupE2E, CaseInsensitiveTree) {
    writeNodeWithoutUsers();
    std::filesystem::rename(board.path("CONFIG.1"), board.path("config.1"));
    std::filesystem::rename(board.path("DATA/TOLDOOR.1"), board.path("DATA/toldoor.1"));
    EXPECT_EQ(door({"1"}).exitCode, 2);
}

}  // namespace
