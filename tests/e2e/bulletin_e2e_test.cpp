// zorvatop bulletin as a sysop's nightly event and cron job run it: the
// built binary on a fixture board, its output against what the door sends
// an ANSI caller, its errors, its atomic --output, and the page as a browser
// (Debian's headless Chromium) draws it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "png_helpers.h"
#include "support/board_fixture.h"
#include "support/run_program.h"
#include "util/clock_text.h"

namespace {

namespace fs = std::filesystem;

const std::string bottomLine = "\x1b[0;34;40m`" + std::string(77, '-') + "'\r\n";

class BulletinE2E : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        // A FOSSIL node, so the door itself can be run with its caller on
        // standard input and output.
        board.planFossilCaller(clockText(), 3600);
        board.strings[71] = "Press any key";
        board.users = {
            {"HIDDEN KING", 9e18, 1},
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 5000000.0, 0},
            {"TIE FIRST", 1000000.0, 0},
            {"TIE SECOND", 1000000.0, 0},
            {"HUGE", 18014398509481988.0, 0},   // 2^54 + 4
            {"\xA5" "and\xA3 <b>&", 777.0, 0},  // Ñandú <b>&
        };
        for (int i = 1; i <= 30; ++i) board.users.push_back({"USER" + std::to_string(i), 100.0 + i, 0});
        board.boardStats = {{10, 20, 1000.0, 2000.0}, {5, 7, 500.4, 12345678901.0}};
        board.writeAll();
    }

    ProgramResult run(const std::vector<std::string>& args, const std::string& program = ZORVA_DOOR_BINARY) {
        ProgramRun r;
        r.args = args;
        r.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"}};
        return runProgram(program, r);
    }

    ProgramResult bulletin(std::vector<std::string> args) {
        args.insert(args.begin(), "bulletin");
        return run(args);
    }

    // Every file of the board with its bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(board.root)) {
            if (!entry.is_regular_file()) {
                files[entry.path().string()] = "(folder)";
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
};

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(BulletinE2E, AnsIsTheStreamAnAnsiCallerReceivesByteForByte) {
    ProgramRun door;
    door.args = {"1"};
    door.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"}};
    door.input = "x";
    door.inputDelayMs = 300;
    const ProgramResult caller = runProgram(ZORVA_DOOR_BINARY, door);
    ASSERT_EQ(caller.exitCode, 0) << caller.err;
    const size_t start = caller.out.find("\x1b[0;37;40m\x1b[2J");
    const size_t end = caller.out.find(bottomLine);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string received = caller.out.substr(start, end + bottomLine.size() - start);

    const auto before = tree();
    const ProgramResult exported = bulletin({"1"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    EXPECT_EQ(exported.out, received);
    const std::string file = board.root + "/TEXT/TOPUP.ANS";
    const ProgramResult toFile = bulletin({"1", "--format", "ans", "--output", file});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(board.readFile("TEXT/TOPUP.ANS"), received);
    // Nothing else of the board is written: no NODE file, no log line.
    auto after = tree();
    after.erase(file);
    EXPECT_EQ(after, before);
}

// Standard output and --output give the same bytes in every format (the
// time stamp aside, which may move on by a second between the two runs).
TEST_F(BulletinE2E, EveryFormatGoesToStandardOutputOrWholeToTheFile) {
    struct Expect {
        const char* format;
        const char* begins;
    };
    const Expect formats[] = {{"ans", "\x1b[0;37;40m\x1b[2J"}, {"utf8", "\x1b[0;37;40m\x1b[2J"}, {"txt", ".---"},
                              {"json", "{\n  \"title\""}, {"html", "<!DOCTYPE html>"}};
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    for (const Expect& e : formats) {
        SCOPED_TRACE(e.format);
        const ProgramResult out = bulletin({"1", std::string("--format=") + e.format});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        EXPECT_EQ(out.out.rfind(e.begins, 0), 0u) << out.out.substr(0, 80);
        const std::string name = std::string("TEXT/TOP.") + e.format;
        const ProgramResult file = bulletin({"--output", board.path(name), "1", "--format", e.format});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        EXPECT_EQ(std::regex_replace(board.readFile(name), stamp, "T"), std::regex_replace(out.out, stamp, "T"));
    }
}

TEST_F(BulletinE2E, HelpListsTheCommand) {
    const ProgramResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("zorvatop bulletin <node> [--format ans|utf8|txt|json|html] [--since DATE|Nd] [--output FILE]"),
              std::string::npos) << help.out;
    const ProgramResult own = bulletin({"--help"});
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_EQ(own.out.rfind("usage: zorvatop bulletin <node>", 0), 0u) << own.out;
}

// How a board or a command line goes wrong.
enum class Damage { none, noUsersFile, noDataFolder, usersFileIsAFolder, shortTotalsFile, noTolvar };

struct ErrorCase {
    const char* name;
    Damage damage;
    std::vector<std::string> args;   // after "bulletin"
    int exitCode;
    const char* says;                // in the one line on standard error; for a wrong command
                                     // line the first line, the usage after it
    bool usage = false;              // a wrong command line
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const ErrorCase errorCases[] = {
    {"MissingUsersFile", Damage::noUsersFile, {"1"}, 2, "USERS.DAT: file not found"},
    {"MissingDataFolder", Damage::noDataFolder, {"1"}, 3, "USERS.DAT: path not found"},
    {"UsersFileIsAFolder", Damage::usersFileIsAFolder, {"1"}, 5, "USERS.DAT: access denied"},
    {"ShortTotalsFile", Damage::shortTotalsFile, {"1"}, 100, "BBS<n>.DAT (board totals): read past the end of the file"},
    {"NoHome", Damage::noTolvar, {"1"}, 1, "TOLVAR is not set"},
    {"NodeOutOfRange", Damage::none, {"226"}, 1, "node number expected [1-225]: 226"},
    {"NodeWithoutConfig", Damage::none, {"2"}, 1, "CONFIG.2 does not exist!"},
    {"UnknownFormat", Damage::none, {"1", "--format", "pdf"}, 2, "unknown format: pdf", true},
    {"UnknownFormatAfterEquals", Damage::none, {"1", "--format=PDF"}, 2, "unknown format: PDF", true},
    {"UnknownOption", Damage::none, {"1", "--colour"}, 2, "unknown option: --colour", true},
    {"UnknownShortOption", Damage::none, {"-o", "x", "1"}, 2, "unknown option: -o", true},
    {"NoNode", Damage::none, {"--format", "txt"}, 2, "no node given", true},
    {"OutputWithoutAFile", Damage::none, {"1", "--output"}, 2, "--output needs a value", true},
    {"EmptyFormat", Damage::none, {"1", "--format="}, 2, "--format needs a value", true},
    {"TwoNodes", Damage::none, {"1", "2"}, 2, "one node only: 1 and 2", true},
};

class BulletinErrors : public BulletinE2E, public ::testing::WithParamInterface<ErrorCase> {
protected:
    void damage(Damage d) {
        const std::string users = board.path("DATA/USERS.DAT");
        switch (d) {
        case Damage::none: break;
        case Damage::noUsersFile: ::unlink(users.c_str()); break;
        case Damage::noDataFolder:
            board.config.dataPath = board.root + "/NOWHERE";
            board.writeConfig();
            break;
        case Damage::usersFileIsAFolder:
            ::unlink(users.c_str());
            ::mkdir(users.c_str(), 0755);
            break;
        case Damage::shortTotalsFile: board.writeFile("DATA/BBS2.DAT", "short"); break;
        case Damage::noTolvar: break;
        }
    }
};

TEST_P(BulletinErrors, EndWithTheDoorsCodeAndOneLine) {
    const ErrorCase& c = GetParam();
    damage(c.damage);
    ProgramRun r;
    r.args = c.args;
    r.args.insert(r.args.begin(), "bulletin");
    r.setEnv = {{"TOLVAR_CONSOLE", "none"}};
    if (c.damage == Damage::noTolvar) {
        r.unsetEnv = {"TOLVAR"};
    } else {
        r.setEnv.push_back({"TOLVAR", board.root});
    }
    const ProgramResult result = runProgram(ZORVA_DOOR_BINARY, r);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, "");
    if (c.usage) {
        const std::string first = "zorvatop bulletin: " + std::string(c.says) + "\n";
        EXPECT_EQ(result.err.rfind(first + "usage: zorvatop bulletin", 0), 0u) << result.err;
    } else {
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BulletinErrors, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& row) { return row.param.name; });

// The sysop's event runs as a user who may not write the folder: the old
// bulletin stays for the BBS to show, and no temporary is left there.
TEST_F(BulletinE2E, OutputFolderNotWritableKeepsTheOldFile) {
    const std::string folder = board.root + "/PUBLIC";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    board.writeFile("PUBLIC/TOPUP.ANS", "yesterday's bulletin");
    ::chmod(folder.c_str(), 0555);
    // Root writes anywhere: the export then runs as nobody, from a copy of
    // the door that nobody may run, on a board nobody may read.
    const std::string door = board.root + "/zorvatop";
    fs::copy_file(ZORVA_DOOR_BINARY, door);
    std::vector<std::string> args = {"bulletin", "1", "--output", folder + "/TOPUP.ANS"};
    std::string program = door;
    if (::geteuid() == 0) {
        ASSERT_EQ(std::system(("chmod -R a+rX '" + board.root + "'").c_str()), 0);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", door});
        program = "/usr/bin/setpriv";
    }
    ProgramRun r;
    r.args = args;
    r.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}};
    const ProgramResult result = runProgram(program, r);
    EXPECT_EQ(result.exitCode, 5) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zorvatop bulletin: " + folder + "/TOPUP.ANS: access denied\n");
    EXPECT_EQ(board.readFile("PUBLIC/TOPUP.ANS"), "yesterday's bulletin");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"TOPUP.ANS"});
    ::chmod(folder.c_str(), 0755);
}

// Whatever another user planted at FILE, --output makes a plain file of the
// user who runs it: a planted set-id, world-writable file gives up those
// bits; a link to a set-user-id program is replaced, the program untouched.
TEST_F(BulletinE2E, OutputOverPlantedFilesIsAPlainFile) {
    const std::string folder = board.root + "/PUBLIC";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    const std::string planted = folder + "/TOPUP.ANS";
    board.writeFile("PUBLIC/TOPUP.ANS", "planted");
    ASSERT_EQ(::chmod(planted.c_str(), 06777), 0);
    const std::string program = board.root + "/setuid-program";
    board.writeFile("setuid-program", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const std::string linked = folder + "/top.html";
    ASSERT_EQ(::symlink(program.c_str(), linked.c_str()), 0);
    for (const std::string& file : {planted, linked}) {
        const ProgramResult r = bulletin({"1", "--output", file});
        ASSERT_EQ(r.exitCode, 0) << file << ": " << r.err;
        struct stat st{};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH), 0u) << file;
        EXPECT_EQ(st.st_uid, ::geteuid()) << file;
    }
    struct stat st{};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);   // the planted file's bits, less the four
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
    EXPECT_EQ(board.readFile("setuid-program"), "#!/bin/sh\n");
}

// The page as a browser draws it: black, with the frame and title in blue,
// the first name in yellow and the figures in magenta.
TEST_F(BulletinE2E, PageInAHeadlessBrowserShowsTheBulletin) {
    const std::string page = board.root + "/top.html";
    const ProgramResult made = bulletin({"1", "--format", "html", "--output", page});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const char* browser = "/usr/bin/chromium";
    ASSERT_EQ(::access(browser, X_OK), 0) << "Debian's chromium is missing: run scripts/setup";
    const std::string shot = board.root + "/top.png";
    ProgramRun r;
    r.args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--hide-scrollbars",
              "--user-data-dir=" + board.root + "/browser-profile", "--window-size=840,560",
              "--screenshot=" + shot, "file://" + page};
    if (::geteuid() == 0) r.args.insert(r.args.begin(), "--no-sandbox");
    r.setEnv = {{"HOME", board.root}};
    r.timeoutMs = 60000;
    const ProgramResult drawn = runProgram(browser, r);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    Picture picture;
    std::string error;
    ASSERT_TRUE(readPng(shot, picture, error)) << error;
    ASSERT_EQ(picture.width, 840);
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    EXPECT_GT(countColour(picture, 0x000000), pixels / 2);
    EXPECT_GT(countColour(picture, 0x0000aa), 10000u);   // the title and totals rows' blue
    EXPECT_GT(countColour(picture, 0xffff55), 30u);      // the first name, HUGE
    EXPECT_GT(countColour(picture, 0xaa00aa), 300u);     // the figures
}

}  // namespace
