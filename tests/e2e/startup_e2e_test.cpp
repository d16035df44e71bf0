// The door binary's start-up on generated trees: every refusal with its
// three lines (copied to standard error by the headless console) and exit
// code, and the start-ups that must be accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/board_fixture.h"
#include "support/run_program.h"
#include "util/clock_text.h"

namespace {

const std::string banner = "Zorva Door Kit (FOSSIL/UART build) v" ZORVA_VERSION;
// 76 box-drawing rules (CP437 0xC4) and the square bullet (0xFE), as UTF-8.
std::string rule() {
    std::string r;
    for (int i = 0; i < 76; ++i) r += "\u2500";
    return r;
}
// The three closing lines, then the line of help for the host's sysop.
std::string failureText(const std::string& message, const std::string& help) {
    return banner + "\n" + rule() + "\n\u25A0 " + message + "\nzorvatop: " + help + "\n";
}

const char nodeMessage[] = "Nodenumber expected on Commandline [1-225]";
const char nodeHelp[] = "the node number comes first, 1 to 225: zorvatop <node> [QUICK] (zorvatop --help)";
const char tolvarMessage[] = "Set enviromentstring (e.g. SET TOLVAR=C:\\TOLVAR)";
const char tolvarHelp[] = "TOLVAR is not set: export TOLVAR=/path/to/bbs, the directory that holds CONFIG.<node>";
std::string lookedFor(const std::string& hostPath) {
    return "looked for " + hostPath + ": check TOLVAR and the node number";
}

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

    void expectFailure(const ProgramResult& r, const std::string& message, const std::string& help) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, failureText(message, help));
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
    expectFailure(runProgram(ZORVA_DOOR_BINARY, run), tolvarMessage, tolvarHelp);
    expectFailure(door({"1"}, ""), tolvarMessage, tolvarHelp);
    // The variable is looked at before the node number.
    expectFailure(door({"abc"}, ""), tolvarMessage, tolvarHelp);
}

TEST_F(StartupE2E, BadNodeNumbers) {
    writeNodeWithoutUsers();
    for (const char* node : {"0", "226", "-1", "257", "65537", "abc", "", "1a", " ", "4294967297"}) {
        SCOPED_TRACE(node);
        expectFailure(door({node}), nodeMessage, nodeHelp);
    }
    expectFailure(door({}), nodeMessage, nodeHelp);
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
    // The help names the host file, with slashes only.
    expectFailure(door({"2"}), board.root + "\\CONFIG.2 does not exist!", lookedFor(board.root + "/CONFIG.2"));
    expectFailure(door({"2"}, board.root + "\\"), board.root + "\\CONFIG.2 does not exist!",
                  lookedFor(board.root + "/CONFIG.2"));
    // A directory of that name is not a configuration file.
    std::filesystem::create_directories(board.path("CONFIG.3"));
    expectFailure(door({"3"}), board.root + "\\CONFIG.3 does not exist!", lookedFor(board.root + "/CONFIG.3"));
}

// A BBS home on a DOS drive: the help says which drive has no host directory,
// and with the drive mapped it names the host file.
TEST_F(StartupE2E, MissingConfigOnADosDrive) {
    writeNodeWithoutUsers();
    expectFailure(door({"2"}, "C:\\BBS"), "C:\\BBS\\CONFIG.2 does not exist!",
                  "looked for C:\\BBS\\CONFIG.2, but drive C: is not mapped: export TOLVAR_DRIVE_C=/path/to/the/drive");
    ProgramRun run;
    run.args = {"2"};
    run.setEnv = {{"TOLVAR", "c:\\"}, {"TOLVAR_DRIVE_C", board.root}, {"TOLVAR_CONSOLE", "none"}};
    run.closeInputAfterWrite = true;
    expectFailure(runProgram(ZORVA_DOOR_BINARY, run), "c:\\CONFIG.2 does not exist!", lookedFor(board.root + "/CONFIG.2"));
}

TEST_F(StartupE2E, MissingDropFileShowsTheDataDirectory) {
    board.config.dataPath = board.dataDir + "\\";
    board.writeConfig();
    expectFailure(door({"1"}), board.dataDir + "\\TOLDOOR.1 does not exist!", lookedFor(board.dataDir + "/TOLDOOR.1"));
}

// "01" is checked as typed and opened in decimal.
TEST_F(StartupE2E, LeadingZeroChecksAsTypedAndOpensInDecimal) {
    writeNodeWithoutUsers();
    expectFailure(door({"01"}), board.root + "\\CONFIG.01 does not exist!", lookedFor(board.root + "/CONFIG.01"));
    board.writeFile("CONFIG.01", "only looked for");
    expectFailure(door({"01"}), board.dataDir + "\\TOLDOOR.01 does not exist!",
                  lookedFor(board.dataDir + "/TOLDOOR.01"));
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

// A node with a serial port whose COM1 leads nowhere: the last line on
// standard error names TOLVAR_COM1 and what it may say. A FOSSIL node then
// refuses to start; a UART node runs without a carrier and ends at once.
TEST_F(StartupE2E, ComPortThatLeadsNowhere) {
    const std::string forms =
        "stdio, fd:N, listen:ADDR:PORT or tty:DEVICE, each optionally followed by +telnet and/or +utf8 or +cp437";
    const std::string unset = "COM1 leads nowhere: TOLVAR_COM1 is not set; set it to " + forms;
    const std::string wrong = "TOLVAR_COM1 takes " + forms;
    struct Case {
        const char* name;
        uint8_t driver;
        const char* setting;   // null: not set
        int exitCode;
        std::string help;
    } cases[] = {
        {"FOSSIL node, not set", 1, nullptr, 1, unset},
        {"FOSSIL node, no line setting", 1, "modem", 1, wrong},
        {"UART node, not set", 2, nullptr, 0, unset},
        {"UART node, bad filter", 2, "stdio+zmodem", 0, wrong},
    };
    board.planFossilCaller(clockText(), 3600);
    board.users = {{"ALICE", 1.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.config.commDriver = c.driver;
        board.writeAll();
        ProgramRun run;
        run.args = {"1"};
        run.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}};
        if (c.setting) run.setEnv.push_back({"TOLVAR_COM1", c.setting});
        else run.unsetEnv = {"TOLVAR_COM1"};
        run.closeInputAfterWrite = true;
        ProgramResult r = runProgram(ZORVA_DOOR_BINARY, run);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string last = "zorvatop: " + c.help + "\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
    }
}

// --help and -h print the same text to standard output and end with 0: the
// command line, every variable of the README's environment table, and the
// commands, --help and --version among them.
TEST_F(StartupE2E, HelpNamesTheCommandLineTheEnvironmentAndTheCommands) {
    auto help = [](const char* word) {
        ProgramRun run;
        run.args = {word};
        run.unsetEnv = {"TOLVAR"};
        run.closeInputAfterWrite = true;
        return runProgram(ZORVA_DOOR_BINARY, run);
    };
    const ProgramResult r = help("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: zorvatop <node> [QUICK]\n", 0), 0u) << r.out;
    const ProgramResult shortForm = help("-h");
    EXPECT_EQ(shortForm.exitCode, 0);
    EXPECT_EQ(shortForm.out, r.out);

    std::ifstream in(std::string(ZORVA_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t table = readme.find("| Variable | Meaning |");
    ASSERT_NE(table, std::string::npos);
    const size_t tableEnd = readme.find("\n\n", table);
    int variables = 0;
    for (size_t at = readme.find("\n| `", table); at < tableEnd; at = readme.find("\n| `", at + 1)) {
        std::string name = readme.substr(at + 4, readme.find('`', at + 4) - at - 4);
        name = name.substr(0, name.find('<'));   // TOLVAR_COM<n> is listed as TOLVAR_COM<n>
        ++variables;
        EXPECT_NE(r.out.find("  " + name), std::string::npos) << name << "\n" << r.out;
    }
    EXPECT_GE(variables, 4);
    for (const char* word : {"zorvatop --help", "zorvatop --version", "stdio, fd:N, listen:ADDR:PORT", "+telnet"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
}

// A local session with the headless console has no keyboard at all: it says
// so before it waits (here the session's time is already used up, so it
// ends at once). A caller's node has the caller's keys and says nothing.
TEST_F(StartupE2E, LocalSessionWithoutAKeyboardSaysSoAtOnce) {
    board.users = {{"ALICE", 1.0, 0}};
    board.drop.timeLeftSeconds = 0;
    board.writeAll();
    ProgramResult local = door({"1"});
    EXPECT_EQ(local.exitCode, 0);
    EXPECT_EQ(local.err.rfind("zorvatop: a local session takes its keys from the sysop's terminal and there is none", 0), 0u)
        << local.err;
    EXPECT_NE(local.err.find("Usertime expired"), std::string::npos) << local.err;

    board.planFossilCaller(clockText(), 0);
    board.writeAll();
    ProgramRun run;
    run.args = {"1"};
    run.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"}};
    run.closeInputAfterWrite = true;
    ProgramResult remote = runProgram(ZORVA_DOOR_BINARY, run);
    EXPECT_EQ(remote.err.find("local session"), std::string::npos) << remote.err;
    EXPECT_NE(remote.err.find("Closing Comport."), std::string::npos) << remote.err;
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
