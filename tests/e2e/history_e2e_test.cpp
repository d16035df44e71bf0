// The upload history as a sysop's nightly event runs it: the built binary's
// snapshot and period bulletins on a fixture board, the file read back with
// Debian's sqlite3, the door with and without TOLVAR_BULLETIN_SINCE, and the
// history's faults: foreign, damaged, unwritable, a full disk, two snapshots
// at once, one killed in the middle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/board_fixture.h"
#include "support/run_program.h"
#include "support/shell_command.h"
#include "support/size_limit.h"
#include "util/clock_text.h"

namespace {

namespace fs = std::filesystem;

// A frame of 77 dashes between a backquote and an apostrophe, 79 columns in all. doorBulletin cuts
// the door's output just behind it, so a change to the frame's colours or width must be made here
// too.
const std::string bottomLine = "\x1b[0;34;40m`" + std::string(77, '-') + "'\r\n";

// Gives each test a board of its own with four callers and no history yet; a test that needs one
// takes its snapshots first, through snapshot() or twoDays().
class HistoryE2E : public ::testing::Test {
protected:
    BoardFixture board;
    std::string history;

    void SetUp() override {
        board.planFossilCaller(clockText(), 3600);
        board.strings[71] = "Press any key";
        // Each caller covers one case: ALICE grows, BORIS stays at 500, CARMEN starts from
        // nothing, and HIDDEN grows most but must not show in a bulletin. Their order here gives
        // the record numbers 1 to 4 that the history stores.
        board.users = {{"ALICE", 1000.0, 0}, {"BORIS", 500.0, 0}, {"CARMEN", 0.0, 0}, {"HIDDEN", 50.0, 1}};
        board.boardStats = {{10, 20, 1000.0, 2000.0}};
        board.writeAll();
        history = board.path("DATA/ZORVATOP.DB");
    }

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"},
                {"TOLVAR_ATTACH", "off"}};
    }

    ProgramResult run(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        ProgramRun r;
        r.args = args;
        r.setEnv = environment();
        // The extra variables go behind the four of environment(), so a test adds to the board's
        // settings without listing them again.
        r.setEnv.insert(r.setEnv.end(), extra.begin(), extra.end());
        return runProgram(ZORVA_DOOR_BINARY, r);
    }

    ProgramResult snapshot(const std::string& date) const { return run({"snapshot", "1", "--date", date}); }

    // Sets the first bytes.size() callers by position and writes the user file; the list must not
    // be longer than board.users. The history learns of the new figures at the next snapshot.
    void setFigures(const std::vector<double>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) board.users[i].uploadBytes = bytes[i];
        board.writeUsers();
    }

    // The door with a caller who presses a key at its prompt: the bulletin's
    // bytes from the clear screen through the bottom frame.
    std::string doorBulletin(const std::vector<std::pair<std::string, std::string>>& extra, int* code) const {
        ProgramRun door;
        door.args = {"1"};
        door.setEnv = environment();
        door.setEnv.insert(door.setEnv.end(), extra.begin(), extra.end());
        door.input = "x";
        door.inputDelayMs = 300;
        const ProgramResult caller = runProgram(ZORVA_DOOR_BINARY, door);
        *code = caller.exitCode;
        const size_t start = caller.out.find("\x1b[0;37;40m\x1b[2J");
        const size_t end = caller.out.find(bottomLine);
        // A door that ends early draws no bulletin, and its standard error is given back instead.
        // Tests of refused histories and settings read the message from this return value and the
        // exit status from code.
        if (start == std::string::npos || end == std::string::npos) return caller.err;
        // The length runs from the clear screen through the frame's own CR LF, which lets the text
        // be compared byte for byte with the export's output.
        return caller.out.substr(start, end + bottomLine.size() - start);
    }

    std::string sql(const std::string& query) const {
        // The query stands in double quotes for the shell, so it may hold single quotes but no
        // double quotes, dollar signs or backquotes. Errors of sqlite3 join the output and so make
        // a comparison with expected rows fail.
        return runCommand("sqlite3 -readonly '" + history + "' \"" + query + "\" 2>&1");
    }
    // Everything the history holds but the times of its snapshots.
    std::string rows() const {
        // Every SELECT is ordered, so two calls give the same text when the contents are the same;
        // the live entries go through hex() to be compared as printable text.
        return sql("SELECT day, users, changed FROM snapshots ORDER BY day;"
                   "SELECT * FROM users ORDER BY id; SELECT * FROM figures ORDER BY day, user;"
                   "SELECT block, hex(entries) FROM live ORDER BY block;");
    }

    // Leaves snapshots for 2020-01-01 and 2020-01-02, between which ALICE grows by 500, CARMEN by
    // 700, HIDDEN by 850 and BORIS not at all. Call it on a history with no later day, as a
    // snapshot before the latest one is refused.
    void twoDays() {
        ASSERT_EQ(snapshot("2020-01-01").exitCode, 0);
        setFigures({1500.0, 500.0, 700.0, 900.0});
        ASSERT_EQ(snapshot("2020-01-02").exitCode, 0);
    }
};

TEST_F(HistoryE2E, SnapshotsReadBackWithSqlite3AndAPeriodInEveryFormat) {
    const ProgramResult first = snapshot("2020-01-01");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // CARMEN has uploaded nothing, so the first day counts 3 changed of 4 users.
    EXPECT_EQ(first.out, "2020-01-01: 4 users, 3 changed, in " + history + "\n");
    EXPECT_EQ(first.err, "");
    setFigures({1500.0, 500.0, 700.0, 900.0});
    const ProgramResult second = snapshot("2020-01-02");
    EXPECT_EQ(second.out, "2020-01-02: 4 users, 3 changed, in " + history + "\n");
    const ProgramResult again = snapshot("2020-01-02");
    // Taking the day again replaces it and still compares with 2020-01-01: 3 changed. Compared
    // with its own first taking it would be 0.
    EXPECT_EQ(again.out, "2020-01-02 (taken again): 4 users, 3 changed, in " + history + "\n");
    // The file is what it says, to any SQLite tool.
    EXPECT_EQ(sql("SELECT day, users, changed FROM snapshots ORDER BY day;"), "2020-01-01|4|3\n2020-01-02|4|3\n");
    // A figure is stored only for a caller whose total moved, with the total before it. BORIS
    // therefore has no row on the second day, and CARMEN's first row starts from 0.0.
    EXPECT_EQ(sql("SELECT f.day, u.record, u.name, f.bytes, f.previous FROM figures f JOIN users u ON u.id = f.user "
                  "ORDER BY f.day, u.record;"),
              "2020-01-01|1|ALICE|1000.0|0.0\n2020-01-01|2|BORIS|500.0|0.0\n2020-01-01|4|HIDDEN|50.0|0.0\n"
              "2020-01-02|1|ALICE|1500.0|1000.0\n2020-01-02|3|CARMEN|700.0|0.0\n"
              "2020-01-02|4|HIDDEN|900.0|50.0\n");
    EXPECT_EQ(sql("PRAGMA integrity_check; PRAGMA user_version;"), "ok\n1\n");

    const ProgramResult txt = run({"bulletin", "1", "--since", "2020-01-01", "--format", "txt"});
    ASSERT_EQ(txt.exitCode, 0) << txt.err;
    EXPECT_NE(txt.out.find("| Zorva Top Uploaders v1.00 - since 2020-01-01                   TOLVAR Doors |"),
              std::string::npos)
        << txt.out;
    // A period ranks by growth, not by total: CARMEN's 700 - 0 = 700 comes before ALICE's 1500 -
    // 1000 = 500, though ALICE has more than twice the total.
    EXPECT_NE(txt.out.find("|01| CARMEN                        700 |"), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find("|02| ALICE                         500 |"), std::string::npos) << txt.out;
    // BORIS grew by 0 and is left out. HIDDEN grew by 900 - 50 = 850 and would lead the list if
    // the hidden mark were not honoured for periods as well.
    EXPECT_EQ(txt.out.find("BORIS"), std::string::npos);
    EXPECT_EQ(txt.out.find("HIDDEN"), std::string::npos);
    // Days count back from the latest snapshot, not from today: 2020-01-02 less one day gives
    // 2020-01-01. This call also covers the spelling with an equals sign.
    const ProgramResult json = run({"bulletin", "1", "--since=1d", "--format", "json"});
    EXPECT_NE(json.out.find("\"period\": {\"since\": \"2020-01-01\", \"first\": \"2020-01-01\", \"last\": \"2020-01-02\"}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"rank\": 1, \"name\": \"CARMEN\", \"bytes\": 700, \"growth\": 700, \"total\": 700}"),
              std::string::npos);
    // In a period, bytes repeats the growth, and total carries the all-time figure, here 1500.
    EXPECT_NE(json.out.find("{\"rank\": 2, \"name\": \"ALICE\", \"bytes\": 500, \"growth\": 500, \"total\": 1500}"),
              std::string::npos);
    for (const char* format : {"ans", "utf8", "html"}) {
        const ProgramResult out = run({"bulletin", "1", "--since", "1d", "--format", format});
        EXPECT_EQ(out.exitCode, 0) << format << out.err;
        EXPECT_NE(out.out.find("since 2020-01-01"), std::string::npos) << format;
    }
}

// The title's credit field names the period the figures cover.
TEST_F(HistoryE2E, TheTitleNamesThePeriod) {
    // The rows without snapshots must come first, because the loop fills the history once and does
    // not empty it again. With snapshots, a start before the first one is moved up to it, so
    // 2019-06-01 is titled 2020-01-01, and 0d starts at the latest.
    const struct {
        bool taken;            // the two days, or an empty history
        const char* since;
        const char* title;
    } cases[] = {
        {false, "1d", "the last day"},
        {false, "30d", "the last 30 days"},
        {false, "2020-01-01", "since 2020-01-01"},
        {true, "1d", "since 2020-01-01"},
        {true, "0d", "since 2020-01-02"},
        {true, "2019-06-01", "since 2020-01-01"},
        {true, "2020-01-02", "since 2020-01-02"},
    };
    // A file of no bytes counts as a history without snapshots, and the bulletin ends with 0. With
    // no file at all it ends with 2, as the MissingForTheBulletin case checks.
    board.writeFile("DATA/ZORVATOP.DB", "");
    for (const auto& c : cases) {
        // In the empty file the query fails for want of a table, and its error text differs from
        // "2\n", so the days are taken. The later rows find "2\n" and skip this; a second
        // twoDays() would be refused at 2020-01-01.
        if (c.taken && sql("SELECT count(*) FROM snapshots;") != "2\n") twoDays();
        const ProgramResult txt = run({"bulletin", "1", "--since", c.since, "--format", "txt"});
        EXPECT_EQ(txt.exitCode, 0) << c.since << txt.err;
        // The space at the end makes the title match whole, so that "the last day" cannot pass as
        // the start of a longer text.
        const std::string credit = "Zorva Top Uploaders v1.00 - " + std::string(c.title) + " ";
        EXPECT_NE(txt.out.find(credit), std::string::npos) << c.since << "\n" << txt.out.substr(0, 240);
    }
}

TEST_F(HistoryE2E, TheHistoryGoesWhereTolvarHistorySays) {
    const std::string elsewhere = board.root + "/HISTORY.SQLITE";
    const ProgramResult taken = run({"snapshot", "1"}, {{"TOLVAR_HISTORY", elsewhere}});
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_TRUE(fs::exists(elsewhere));
    // The default place must stay empty, or the setting would have added a second history instead
    // of moving the one.
    EXPECT_FALSE(fs::exists(history));
    EXPECT_EQ(run({"bulletin", "1", "--since", "0d"}, {{"TOLVAR_HISTORY", elsewhere}}).exitCode, 0);
}

// A new history is made with the process's umask, never world-writable,
// and its log files with the history's own bits.
TEST_F(HistoryE2E, ANewHistoryIsNotWorldWritable) {
    // The door inherits this mask, which takes away no bits, so the 0644 below has to come from
    // the door itself. The old mask is put back before the first ASSERT, since a failed one leaves
    // the test at once and later tests would run with mask 0.
    const mode_t saved = ::umask(0);
    const ProgramResult taken = snapshot("2020-01-01");
    ::umask(saved);
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    // The log files are still there after the snapshot has ended, which this test counts on. A
    // reader without write access needs them too.
    for (const std::string& name : {history, history + "-wal", history + "-shm"}) {
        struct stat entry {};
        ASSERT_EQ(::stat(name.c_str(), &entry), 0) << name;
        // The mask 07777 takes in the setuid, setgid and sticky bits, so none of those may be set
        // either.
        EXPECT_EQ(entry.st_mode & 07777, 0644u) << name;
    }
}

// A command line that must be turned down before it touches the history; says is the beginning of
// the error text, not the whole of it.
struct RefusedCommand {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

// Makes googletest print the case's name instead of the raw bytes of the struct.
void PrintTo(const RefusedCommand& c, std::ostream* os) { *os << c.name; }

// The cases run after twoDays(), which is where the latest day 2020-01-02 in the second message
// comes from. 2020-02-30 has the right form but is no day of the calendar, so the form alone does
// not satisfy the check.
const RefusedCommand refusedCommands[] = {
    {"InTheFuture", {"snapshot", "1", "--date", "9999-12-31"}, "zorvatop snapshot: 9999-12-31 is after today"},
    {"BeforeTheLatest", {"snapshot", "1", "--date", "2019-12-31"},
     "zorvatop snapshot: 2019-12-31 is before the latest snapshot, 2020-01-02"},
    {"NoDate", {"snapshot", "1", "--date", "2020-02-30"},
     "zorvatop snapshot: --date takes a day, YYYY-MM-DD: 2020-02-30\nusage: zorvatop snapshot <node>"},
    {"AnEmptyDate", {"snapshot", "1", "--date="},
     "zorvatop snapshot: --date takes a day, YYYY-MM-DD: \nusage: zorvatop snapshot <node>"},
    {"NoPeriod", {"bulletin", "1", "--since", "monthly"},
     "zorvatop bulletin: --since takes a date (2026-11-01) or a number of days (30d): monthly\n"
     "usage: zorvatop bulletin <node>"},
    {"ADateWithoutADay", {"snapshot", "1", "--date"}, "zorvatop snapshot: --date needs a value\nusage:"},
    {"AnUnknownOption", {"snapshot", "1", "--days", "3"}, "zorvatop snapshot: unknown option: --days\nusage:"},
    {"TwoNodes", {"snapshot", "1", "2"}, "zorvatop snapshot: one node only: 1 and 2\nusage:"},
};

class HistoryRefusedCommand : public HistoryE2E, public ::testing::WithParamInterface<RefusedCommand> {};

TEST_P(HistoryRefusedCommand, EndsWithTwoAndChangesNothing) {
    twoDays();
    const std::string before = rows();
    const ProgramResult r = run(GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches at the very start or not at all, so nothing may be printed
    // before the message.
    EXPECT_EQ(r.err.rfind(GetParam().says, 0), 0u) << r.err;
    EXPECT_EQ(rows(), before);
}

// The case names become parts of test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lines, HistoryRefusedCommand, ::testing::ValuesIn(refusedCommands),
                         [](const ::testing::TestParamInfo<RefusedCommand>& row) { return row.param.name; });

// --- the door ----------------------------------------------------------------------

TEST_F(HistoryE2E, TheDoorShowsThePeriodOnlyWhenAskedAndNeverOpensTheHistoryOtherwise) {
    twoDays();
    int code = -1;
    const std::string period = doorBulletin({{"TOLVAR_BULLETIN_SINCE", "1d"}}, &code);
    EXPECT_EQ(code, 0);
    // The door and the export without --format must give the same bytes, frame and colours
    // included.
    EXPECT_EQ(period, run({"bulletin", "1", "--since", "1d"}).out);
    EXPECT_NE(period.find("since 2020-01-01"), std::string::npos);
    // Without it: the all-time bulletin, as the export gives it, and the
    // history untouched, even a damaged one.
    board.writeFile("DATA/ZORVATOP.DB", "not a history at all");
    const std::string trace = board.root + "/trace";
    ProgramRun traced;
    // strace writes down each system call that takes a file name, those of child processes too,
    // and also the failed ones. Its notes go to a file of their own, apart from the door's output.
    traced.args = {"-f", "-qq", "-e", "trace=%file", "-o", trace, ZORVA_DOOR_BINARY, "1"};
    traced.setEnv = environment();
    // LeakSanitizer cannot look at a process that strace traces.
    traced.setEnv.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    traced.input = "x";
    traced.inputDelayMs = 300;
    const ProgramResult allTime = runProgram("/usr/bin/strace", traced);
    EXPECT_EQ(allTime.exitCode, 0) << allTime.err;
    // The door's stream holds more than the bulletin, so the export is looked for inside it rather
    // than compared with the whole.
    EXPECT_NE(allTime.out.find(run({"bulletin", "1"}).out), std::string::npos);
    // The search minds upper and lower case: it looks for the history's file name as the board
    // spells it, which would also turn up a mere look at whether the file exists.
    EXPECT_EQ(board.readFile("trace").find("ZORVATOP"), std::string::npos);
}

TEST_F(HistoryE2E, TheDoorEndsNamingAHistoryItCannotUse) {
    board.writeFile("DATA/ZORVATOP.DB", "not a history at all");
    int code = -1;
    const std::string err = doorBulletin({{"TOLVAR_BULLETIN_SINCE", "30d"}}, &code);
    // 13 stands for a history that cannot be used; a setting that names no period ends the door
    // with 1 further down, before any question of the file's contents.
    EXPECT_EQ(code, 13);
    EXPECT_NE(err.find("\xE2\x96\xA0 " + history + ": not an SQLite database"), std::string::npos) << err;
    const std::string wrong = doorBulletin({{"TOLVAR_BULLETIN_SINCE", "monthly"}}, &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(wrong.find("TOLVAR_BULLETIN_SINCE=monthly names no period"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("zorvatop: set TOLVAR_BULLETIN_SINCE to a date"), std::string::npos) << wrong;
}

// --- histories that cannot be used ------------------------------------------------

enum class Fault { missing, foreign, damaged, newer };

// One state of the history and one command run on it. exitCode is checked twice, as the exit
// status and as the DOS error number in the message.
struct FaultCase {
    const char* name;
    Fault fault;
    const char* command;
    int exitCode;
    const char* says;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The missing history has a case for the bulletin only, since a snapshot would simply make a new
// one.
const FaultCase faultCases[] = {
    {"MissingForTheBulletin", Fault::missing, "bulletin", 2, "file not found: no snapshot has been taken yet"},
    {"ForeignForTheSnapshot", Fault::foreign, "snapshot", 13, "not a zorvatop upload history"},
    {"ForeignForTheBulletin", Fault::foreign, "bulletin", 13, "not a zorvatop upload history"},
    {"DamagedForTheSnapshot", Fault::damaged, "snapshot", 13, "damaged"},
    {"DamagedForTheBulletin", Fault::damaged, "bulletin", 13, "damaged"},
    {"NewerForTheSnapshot", Fault::newer, "snapshot", 13, "written by a newer zorvatop (history version 9"},
    {"NewerForTheBulletin", Fault::newer, "bulletin", 13, "written by a newer zorvatop (history version 9"},
};

class HistoryFaults : public HistoryE2E, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Brings the history into the wanted state. Nothing is done for missing, because SetUp makes
    // no history; newer and damaged start from a good one of two days, so that only the version or
    // the page is wrong.
    void spoil(Fault fault) {
        switch (fault) {
        case Fault::missing: break;
        case Fault::foreign: runCommand("sqlite3 '" + history + "' 'CREATE TABLE songs (title TEXT)'"); break;
        case Fault::newer:
            twoDays();
            runCommand("sqlite3 '" + history + "' 'PRAGMA user_version = 9'");
            break;
        case Fault::damaged: {
            twoDays();
            // The table of tables on the first page, written over once the
            // log is back in the file.
            runCommand("sqlite3 '" + history + "' 'PRAGMA wal_checkpoint(TRUNCATE)'");
            // Opened for reading and writing, the file keeps its other bytes; for writing alone it
            // would be cut to nothing. Had the log not been emptied first, SQLite could read the
            // good page from there and miss the damage.
            std::fstream file(history, std::ios::in | std::ios::out | std::ios::binary);
            // The first 100 bytes are SQLite's file header and stay whole, so the file still
            // passes for a database. The X's cover bytes 100 to 3099, where the first page's own
            // contents begin.
            file.seekp(100);
            file << std::string(3000, 'X');
            break;
        }
        }
    }
};

TEST_P(HistoryFaults, EndWithTheCodeAndALineNamingTheFileAndTouchNothingElse) {
    const FaultCase& c = GetParam();
    spoil(c.fault);
    // SQLite's own log files beside the history aside.
    const std::string files = "cd '" + board.root + "' && find . -type f ! -name '*-shm' ! -name '*-wal' | sort | xargs md5sum";
    // The list holds a checksum and a name for each file of the board, so a file added, removed or
    // changed makes the two lists differ.
    const std::string before = runCommand(files);
    std::vector<std::string> args = {c.command, "1"};
    // Without a period the bulletin would not open the history, and the fault would go unnoticed.
    if (std::string(c.command) == "bulletin") args.insert(args.end(), {"--since", "30d"});
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zorvatop " + std::string(c.command) + ": " + history + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(DOS error " + std::to_string(c.exitCode) + ")\n"), std::string::npos) << r.err;
    EXPECT_EQ(runCommand(files), before);
    // The all-time bulletin never needs the history.
    EXPECT_EQ(run({"bulletin", "1"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryFaults, ::testing::ValuesIn(faultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& row) { return row.param.name; });

TEST_F(HistoryE2E, AFullDiskEndsWithADiskWriteErrorAndKeepsTheDaysBefore) {
    twoDays();
    const std::string before = rows();
    board.users.clear();
    // 5000 callers new to the history need far more room than the limit below leaves.
    for (int i = 0; i < 5000; ++i) board.users.push_back({"USER " + std::to_string(i), 1000.0 + i, 0});
    board.writeUsers();
    ProgramResult full;
    {
        // The history may grow by 4096 bytes at most. The limit ends with the block, so the
        // sqlite3 calls and the last snapshot run without it; full is declared outside to outlive
        // it.
        SizeLimit limit(fs::file_size(history) + 4096);
        full = snapshot("2020-01-03");
    }
    EXPECT_EQ(full.exitCode, 101) << full.err;
    EXPECT_NE(full.err.find(history + ": disk write error (DOS error 101)"), std::string::npos) << full.err;
    EXPECT_EQ(rows(), before);
    // The same day can be taken once there is room, so the failed try left neither a lock nor half
    // a day behind.
    EXPECT_EQ(snapshot("2020-01-03").exitCode, 0);
}

// Rights checked as nobody: the snapshot cannot write a history it may only
// read; the bulletin reads one in a folder it may not write.
TEST_F(HistoryE2E, ReadersNeedNoWriteAccessAndWritersAreRefusedPlainly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the door as nobody";
    twoDays();
    const std::string door = board.root + "/zorvatop";
    // The copy lies in the board's folder, where the chmod below opens it to everyone; the build
    // folder may be closed to nobody.
    fs::copy_file(ZORVA_DOOR_BINARY, door);
    // Capital X gives the right to enter folders and to run what is already a program. No right to
    // write is added, and the refusal below depends on that.
    ASSERT_EQ(std::system(("chmod -R a+rX '" + board.root + "'").c_str()), 0);
    const auto asNobody = [&](std::vector<std::string> args) {
        ProgramRun r;
        // The user, the group and the extra groups are all given up, since any of root's left over
        // could open the history for writing.
        r.args = {"--reuid=65534", "--regid=65534", "--clear-groups", door};
        r.args.insert(r.args.end(), args.begin(), args.end());
        r.setEnv = environment();
        return runProgram("/usr/bin/setpriv", r);
    };
    const ProgramResult refused = asNobody({"snapshot", "1", "--date", "2020-01-03"});
    EXPECT_EQ(refused.exitCode, 5) << refused.err;
    EXPECT_NE(refused.err.find(history + ": access denied"), std::string::npos) << refused.err;
    const ProgramResult read = asNobody({"bulletin", "1", "--since", "1d", "--format", "txt"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find("CARMEN"), std::string::npos);
    // A reader of a history with a write-ahead log needs the -shm file, and would have to make a
    // missing one. In a folder it may not write it cannot, so the bulletin ends with 5 and names
    // the file.
    fs::remove(history + "-shm");
    const ProgramResult noShm = asNobody({"bulletin", "1", "--since", "1d"});
    EXPECT_EQ(noShm.exitCode, 5) << noShm.err;
    EXPECT_NE(noShm.err.find("ZORVATOP.DB-shm is missing or unreadable"), std::string::npos) << noShm.err;
}

// Entries planted beside the history where SQLite opens its own files by
// name: a fifo would hold the open (and the caller's session) for ever, a
// link would lead a snapshot run as root to another file.
TEST_F(HistoryE2E, AnythingButAPlainFileBesideTheHistoryIsRefusedUntouched) {
    twoDays();
    const std::string victim = board.path("victim");
    board.writeFile("victim", "keep me");
    // The three kinds of entry, each made at the path it is given. The link points to a file with
    // known contents, so that a write through it would show at the end.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> plants = {
        {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"link", [&](const std::string& at) { fs::create_symlink(victim, at); }},
        {"folder", [](const std::string& at) { fs::create_directory(at); }},
    };
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        for (const auto& [kind, plant] : plants) {
            SCOPED_TRACE(std::string(suffix) + " " + kind);
            const std::string at = history + suffix;
            // remove_all takes away a file, a fifo, a folder or a link alike, and of a link only
            // the link itself, not its target.
            fs::remove_all(at);
            plant(at);
            const std::string says = history + ": access denied: " + at + " is not a plain file (DOS error 5)\n";
            for (std::vector<std::string> args : {std::vector<std::string>{"snapshot", "1", "--date", "2020-01-03"},
                                                  std::vector<std::string>{"bulletin", "1", "--since", "1d"}}) {
                ProgramRun r;
                r.args = args;
                r.setEnv = environment();
                // An open of a fifo with nobody at the other end does not return. The bound of 5 s
                // turns that into a failed check instead of a test that hangs.
                r.timeoutMs = 5000;
                const ProgramResult result = runProgram(ZORVA_DOOR_BINARY, r);
                EXPECT_FALSE(result.timedOut);
                EXPECT_EQ(result.exitCode, 5) << result.err;
                EXPECT_EQ(result.err, "zorvatop " + args[0] + ": " + says);
            }
            int code = -1;
            // The line's newline is cut off, as the door may end its lines differently from the
            // command.
            EXPECT_NE(doorBulletin({{"TOLVAR_BULLETIN_SINCE", "1d"}}, &code).find(says.substr(0, says.size() - 1)),
                      std::string::npos);
            EXPECT_EQ(code, 5);
            // The entry must go before the next round, or the next suffix would be refused on
            // account of this one and the message would name the wrong path.
            fs::remove_all(at);
        }
    }
    EXPECT_EQ(runCommand("cat '" + victim + "'"), "keep me");
    // None of the refused snapshots added 2020-01-03, and the two days are still there although
    // the log files were removed.
    EXPECT_EQ(sql("SELECT max(day) FROM snapshots;"), "2020-01-02\n");
}

// --- two at once, and one killed -------------------------------------------------

class HistoryBigBoard : public HistoryE2E {
protected:
    // USER 0 has 1000 * 0 = 0 bytes, so the first day counts 19999 of 20000 as changed. Then every
    // seventh caller, 0 to 19999, gets 5 bytes more: 19999 / 7 + 1 = 2858 changes for the second
    // day, USER 0 among them. The tests below rely on both numbers.
    void SetUp() override {
        HistoryE2E::SetUp();
        board.users.clear();
        for (int i = 0; i < 20000; ++i) board.users.push_back({"USER " + std::to_string(i), 1000.0 * i, 0});
        board.writeUsers();
        ASSERT_EQ(snapshot("2020-01-01").exitCode, 0);
        for (size_t i = 0; i < board.users.size(); i += 7) board.users[i].uploadBytes += 5;
        board.writeUsers();
    }
};

TEST_F(HistoryBigBoard, TwoSnapshotsAtOnceBothFinish) {
    std::vector<std::thread> runs;
    std::vector<ProgramResult> results(4);
    // results has its full size before the threads start, so each writes to an element of its own
    // without a lock. The index is captured by value because the loop goes on changing i.
    for (size_t i = 0; i < results.size(); ++i) runs.emplace_back([&, i] { results[i] = snapshot("2020-01-02"); });
    for (auto& t : runs) t.join();
    for (const ProgramResult& r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
    // Whichever run comes last takes the day again and compares it with 2020-01-01, so the count
    // is 2858 however the four follow one another.
    EXPECT_EQ(sql("SELECT day, users, changed FROM snapshots ORDER BY day; PRAGMA integrity_check;"),
              "2020-01-01|20000|19999\n2020-01-02|20000|2858\nok\n");
}

// A program that holds the history for writing makes the snapshot wait,
// within its bound; past it the snapshot says why.
TEST_F(HistoryBigBoard, AHeldHistoryIsWaitedForWithinTheBound) {
    // Holds the history from a sqlite3 in the background: BEGIN IMMEDIATE takes the write lock,
    // the word in the marker file tells that it is held, and the sleep keeps the input open until
    // COMMIT.
    const auto hold = [&](double seconds) {
        const std::string marker = board.root + "/held";
        fs::remove(marker);
        std::system(("( echo 'BEGIN IMMEDIATE;'; echo \"SELECT 'held';\"; sleep " + std::to_string(seconds) +
                     "; echo 'COMMIT;' ) | sqlite3 '" + history + "' > '" + marker + "' &")
                        .c_str());
        // Looks for the marker up to 500 times, 10 ms apart, about 5 s. Without this wait the
        // snapshot could get to the history before the lock is taken.
        for (int i = 0; i < 500 && board.readFile("held").find("held") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // 1 s lies within the bound of 5 s, so the snapshot waits and succeeds; the 9 s below lie well
    // past it and end with 32.
    hold(1.0);
    EXPECT_EQ(snapshot("2020-01-02").exitCode, 0);
    hold(9.0);
    const ProgramResult busy = snapshot("2020-01-02");
    EXPECT_EQ(busy.exitCode, 32) << busy.err;
    EXPECT_NE(busy.err.find(history + ": busy: another snapshot or program has held it for over 5 s (DOS error 32)"),
              std::string::npos)
        << busy.err;
}

struct KillCase {
    const char* name;
    const char* inject;     // strace's syscall:when
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// The three moments are before any write is done, with part of the writes made, and when the
// commit is to be forced to the disk.
const KillCase killCases[] = {
    {"AtTheFirstWrite", "pwrite64:when=1"},
    {"InTheMiddleOfTheWrites", "pwrite64:when=40"},
    {"AtTheCommitsSync", "fdatasync:when=1"},
};

class HistoryKilled : public HistoryBigBoard, public ::testing::WithParamInterface<KillCase> {};

TEST_P(HistoryKilled, LeavesTheHistoryAsItWasOrWithTheWholeDay) {
    const std::string before = rows();
    const std::string inject = GetParam().inject;
    // The text splits at the colon: "pwrite64:when=40" gives the call pwrite64 and, further down,
    // "inject=pwrite64:signal=SIGKILL:when=40", which kills the door at its 40th such call.
    const std::string call = inject.substr(0, inject.find(':'));
    ProgramRun r;
    r.args = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
              "-e", "inject=" + call + ":signal=SIGKILL:" + inject.substr(inject.find(':') + 1),
              ZORVA_DOOR_BINARY, "snapshot", "1", "--date", "2020-01-02"};
    r.setEnv = environment();
    const ProgramResult killed = runProgram("/usr/bin/strace", r);
    // strace ends the way its program did, and a death by SIGKILL counts as 128 + 9 = 137. Any
    // other status means that the moment was not reached and the case proved nothing.
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok\n");
    const std::string after = rows();
    // Both outcomes are allowed, depending on whether the commit had taken hold. If anything
    // differs, the new day must be there with all of its 2858 changes.
    if (after != before) {
        EXPECT_EQ(sql("SELECT changed FROM snapshots WHERE day = '2020-01-02';"), "2858\n");
    }
    // The next snapshot needs no repair by hand, and ends with the same counts whether it adds the
    // day or takes it again.
    EXPECT_EQ(snapshot("2020-01-02").exitCode, 0);
    EXPECT_EQ(sql("SELECT day, users, changed FROM snapshots ORDER BY day;"),
              "2020-01-01|20000|19999\n2020-01-02|20000|2858\n");
}

INSTANTIATE_TEST_SUITE_P(Moments, HistoryKilled, ::testing::ValuesIn(killCases),
                         [](const ::testing::TestParamInfo<KillCase>& row) { return row.param.name; });

}  // namespace
