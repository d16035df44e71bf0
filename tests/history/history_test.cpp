// The upload history through its own operations: snapshots of boards given
// as plain lists of users, the period's ranking read back, and the file's
// tables read with Debian's sqlite3 where the rows themselves matter.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "history/history_file.h"
#include "history/live_figures.h"
#include "history/period.h"
#include "history/snapshot.h"
#include "host/dos_files.h"
#include "support/shell_command.h"

namespace {

// A user's place in the Board list is its record number, counted from 1: in {ALICE, BORIS}, ALICE
// is record 1 and BORIS record 2. Moving an entry in a test's list therefore means moving the user
// in the file.
struct BoardUser {
    std::string name;
    double bytes;
    uint8_t hidden = 0;
};
using Board = std::vector<BoardUser>;
using Day = std::pair<std::string, Board>;

// The defaulted comparison matches the doubles exactly. That holds because the tests use
// whole-number figures, whose differences carry no rounding; fractional figures would need a
// tolerance.
struct Ranked {
    std::string name;
    double growth;
    double total;
    bool operator==(const Ranked&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ranked& r) {
    return os << r.name << " +" << r.growth << " of " << r.total;
}

// Each helper opens the history anew and lets it go on return, so what one call leaves for the
// next passes through the file at path alone.
class HistoryFixture : public ::testing::Test {
protected:
    std::string dir;
    std::string path;

    void SetUp() override {
        char pattern[] = "/tmp/zorva-history-XXXXXX";
        // mkdtemp writes the folder's real name over the X's, which is why the pattern is a local
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Only the name is set here. The file does not exist until a test writes it or the first
        // snapshot opens it for writing.
        path = dir + "/ZORVATOP.DB";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // One snapshot of the board; the DOS error, snapshotDayRefused or 0.
    int snapshot(const std::string& day, const Board& board, SnapshotSummary* summary = nullptr) {
        // The calls must run in this order: open, begin the day, take each user, finish, commit. A
        // step that fails returns its error at once and the commit is never reached, so a refused
        // day leaves the rows as they were.
        History history;
        if (const int error = historyOpen(history, path, HistoryAccess::write)) return error;
        Snapshot s;
        if (const int error = snapshotBegin(s, history, day)) return error;
        // snapshotTake gets no record number, so the order of these calls is what assigns the
        // records.
        for (const BoardUser& user : board)
            if (const int error = snapshotTake(s, user.name, user.bytes, user.hidden)) return error;
        SnapshotSummary taken;
        if (const int error = snapshotFinish(s, day + "T00:05:00+00:00", taken)) return error;
        // The summary is handed over before the commit, so it is filled even when the commit then
        // returns an error. Check the return value first.
        if (summary) *summary = taken;
        return historyCommit(history);
    }

    // A failed ASSERT leaves only this helper, not the test that called it: the remaining days are
    // not taken, and the test goes on with a shorter history.
    void snapshots(const std::vector<Day>& days) {
        for (const Day& day : days) ASSERT_EQ(snapshot(day.first, day.second), 0) << day.first;
    }

    // EXPECT is used throughout because ASSERT cannot return from a function with a result. After
    // a failure the caller still gets a ranking, possibly an empty one, so look at the first
    // failure reported.
    PeriodRanking rank(const std::string& since, size_t places = 30) {
        PeriodRequest request;
        EXPECT_TRUE(parsePeriod(since, request)) << since;
        PeriodRanking ranking;
        History history;
        EXPECT_EQ(historyOpen(history, path, HistoryAccess::read), 0) << history.cause;
        EXPECT_EQ(rankPeriod(history, request, places, ranking), 0) << history.cause;
        return ranking;
    }

    // Keeps the ranking's order and drops the record numbers, so that expected lists can be
    // written as name, growth and total.
    std::vector<Ranked> ranked(const std::string& since) {
        std::vector<Ranked> out;
        for (const PeriodEntry& e : rank(since).top) out.push_back({e.name, e.growth, e.total});
        return out;
    }

    // The file's rows as sqlite3 prints them, users named rather than numbered.
    std::string sql(const std::string& query) const {
        // The query stands inside double quotes for the shell, so text values in it need single
        // quotes, and a $ or a backquote would be expanded. Errors from sqlite3 join the output
        // and so show up in a failed comparison.
        return runCommand("sqlite3 -readonly '" + path + "' \"" + query + "\" 2>&1");
    }
    // Naming users instead of printing their ids lets two files compare equal when they hold the
    // same history under different ids. The ORDER BY clauses matter for the same reason: without
    // them the row order would be left to SQLite.
    std::string rows() const {
        return sql("SELECT day, users, changed FROM snapshots ORDER BY day;"
                   "SELECT record, name, hidden, first_day, last_day, final_bytes FROM users ORDER BY name, first_day;"
                   "SELECT f.day, u.name, f.bytes, f.previous FROM figures f JOIN users u ON u.id = f.user "
                   "ORDER BY f.day, u.name;");
    }
};

// --- a table of histories ------------------------------------------------------

struct RankingCase {
    const char* name;
    // Taken in list order. The same date twice in a row means the second board replaces the first.
    std::vector<Day> days;
    // Either a date or a number of days back such as "1d", as parsePeriod reads it.
    const char* since;
    std::vector<Ranked> expected;
};

// GoogleTest finds this by its name and prints the case's name in place of the struct's raw bytes.
void PrintTo(const RankingCase& c, std::ostream* os) { *os << c.name; }

// Growth is the latest total less the total at the snapshot the period starts from. In
// ADateBetweenSnapshotsCountsFromTheOneBefore, 2026-11-04 falls back to the snapshot of
// 2026-11-03: BORIS has 90 - 50 = 40 and ALICE 160 - 150 = 10, so BORIS leads although ALICE's
// total is larger. "1d" counts from the latest snapshot, not from today: 2026-11-03 less one day
// gives 135 - 130 = 5. A user with no earlier figure counts from zero, and a growth of zero or
// less keeps a user off the list.
const RankingCase rankingCases[] = {
    {"ADateBeforeTheHistoryCountsFromItsFirstSnapshot",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}, {"CARMEN", 0}}},
      {"2026-11-02", {{"ALICE", 100}, {"BORIS", 80}, {"CARMEN", 0}, {"NADIA", 20}}}},
     "2026-10-01",
     {{"BORIS", 30, 80}, {"NADIA", 20, 20}}},
    {"OneSnapshotHasNoGrowth", {{"2026-11-01", {{"ALICE", 100}}}}, "2026-10-01", {}},
    {"OneSnapshotSinceItselfHasNoGrowth", {{"2026-11-01", {{"ALICE", 100}}}}, "2026-11-01", {}},
    {"GrowthOverManyDays",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}, {"CARMEN", 10}}},
      {"2026-11-03", {{"ALICE", 150}, {"BORIS", 50}, {"CARMEN", 30}}},
      {"2026-11-05", {{"ALICE", 160}, {"BORIS", 90}, {"CARMEN", 30}}}},
     "2026-11-01",
     {{"ALICE", 60, 160}, {"BORIS", 40, 90}, {"CARMEN", 20, 30}}},
    {"ADateBetweenSnapshotsCountsFromTheOneBefore",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}},
      {"2026-11-03", {{"ALICE", 150}, {"BORIS", 50}}},
      {"2026-11-05", {{"ALICE", 160}, {"BORIS", 90}}}},
     "2026-11-04",
     {{"BORIS", 40, 90}, {"ALICE", 10, 160}}},
    {"DaysBackFromTheLatestSnapshot",
     {{"2026-11-01", {{"ALICE", 100}}}, {"2026-11-02", {{"ALICE", 130}}}, {"2026-11-03", {{"ALICE", 135}}}},
     "1d",
     {{"ALICE", 5, 135}}},
    {"NoGrowthIsNotRanked",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 100}, {"BORIS", 40}}}},
     "2026-11-01",
     {}},
    {"ARenamedRecordIsANewUser",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 120}, {"XAVIER", 70}}}},
     "2026-11-01",
     {{"XAVIER", 70, 70}, {"ALICE", 20, 120}}},
    {"AUserWhoJoinedLaterCountsWhole",
     {{"2026-11-01", {{"ALICE", 100}}}, {"2026-11-02", {{"ALICE", 110}, {"NADIA", 30}}}},
     "2026-11-01",
     {{"NADIA", 30, 30}, {"ALICE", 10, 110}}},
    {"AReplacedDayCountsAsTakenLast",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}},
      {"2026-11-02", {{"ALICE", 500}, {"BORIS", 60}}},
      {"2026-11-02", {{"ALICE", 110}, {"BORIS", 90}}}},
     "2026-11-01",
     {{"BORIS", 40, 90}, {"ALICE", 10, 110}}},
    {"APackedUsersFileMovesUsersWithoutGrowth",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}, {"CARMEN", 70}}},
      {"2026-11-02", {{"BORIS", 55}, {"CARMEN", 70}}}},
     "2026-11-01",
     {{"BORIS", 5, 55}}},
    {"HiddenUsersAreNotRanked",
     {{"2026-11-01", {{"ALICE", 100}, {"HIDDEN", 10, 1}}}, {"2026-11-02", {{"ALICE", 110}, {"HIDDEN", 900, 1}}}},
     "2026-11-01",
     {{"ALICE", 10, 110}}},
    {"AUserUsersDatNoLongerHoldsIsNotRanked",
     {{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 110}}}},
     "2026-11-01",
     {{"ALICE", 10, 110}}},
    {"EqualGrowthRanksTheEarlierRecordFirst",
     {{"2026-11-01", {{"ZENO", 0}, {"ALICE", 0}}}, {"2026-11-02", {{"ZENO", 10}, {"ALICE", 10}}}},
     "2026-11-01",
     {{"ZENO", 10, 10}, {"ALICE", 10, 10}}},
    {"AFigureThatIsNoNumberCountsAsNothing",
     {{"2026-11-01", {{"ALICE", std::numeric_limits<double>::quiet_NaN()}}}, {"2026-11-02", {{"ALICE", 100}}}},
     "2026-11-01",
     {{"ALICE", 100, 100}}},
};

class HistoryRanking : public HistoryFixture, public ::testing::WithParamInterface<RankingCase> {};

TEST_P(HistoryRanking, RanksTheGrowthSinceTheDate) {
    snapshots(GetParam().days);
    // Comparing whole vectors checks the order and also that nobody else was ranked, which is the
    // point of the cases with an empty list.
    EXPECT_EQ(ranked(GetParam().since), GetParam().expected);
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Histories, HistoryRanking, ::testing::ValuesIn(rankingCases),
                         [](const ::testing::TestParamInfo<RankingCase>& row) { return row.param.name; });

// --- the file itself -------------------------------------------------------------

TEST_F(HistoryFixture, AnEmptyFileIsAHistoryWithoutSnapshots) {
    // Opening the stream for output creates a file of zero bytes. This differs from a missing
    // file, which is refused for reading.
    std::ofstream(path).close();
    const PeriodRanking ranking = rank("30d");
    EXPECT_TRUE(ranking.last.empty());
    EXPECT_TRUE(ranking.top.empty());
    // Reading made nothing of it.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// The name's number is stored in every history file: a history written by
// an earlier zorvatop must find its users at their records again (a name
// two records share could otherwise only be taken as new users, whose whole
// figure would then count as the period's growth). FNV-1a, 64 bits, over
// the CP437 bytes (the first three: its published test vectors).
TEST(HistoryNameHash, IsTheFileFormatsFnv1a) {
    const std::pair<std::string, uint64_t> cases[] = {
        {"", 0xcbf29ce484222325u},
        {"a", 0xaf63dc4c8601ec8cu},
        {"foobar", 0x85944171f73967e8u},
        {"\x8e\x99NGSTR\x94M", 0x183066234d010401u},   // bytes above 7Fh taken as they are
    };
    // The name with bytes above 7Fh guards against sign extension: where char is signed, a byte
    // such as 8Eh widened without a cast to unsigned char would set the upper bits and give
    // another hash.
    for (const auto& [name, hash] : cases) EXPECT_EQ(nameHash(name), hash) << name;
}

// A row is written when a figure differs from the one before it, and a new user starts from 0. Day
// one writes ALICE's 0 to 100, day two BORIS's 0 to 40, day three nothing, though its snapshot is
// still listed with 2 users and 0 changes.
TEST_F(HistoryFixture, RowsOnlyWhereAFigureChangedWithTheFigureBefore) {
    SnapshotSummary summary;
    ASSERT_EQ(snapshot("2026-11-01", {{"ALICE", 100}, {"BORIS", 0}}, &summary), 0);
    EXPECT_EQ(summary.users, 2);
    EXPECT_EQ(summary.changed, 1);   // BORIS starts at nothing: no row
    ASSERT_EQ(snapshot("2026-11-02", {{"ALICE", 100}, {"BORIS", 40}}, &summary), 0);
    EXPECT_EQ(summary.changed, 1);
    ASSERT_EQ(snapshot("2026-11-03", {{"ALICE", 100}, {"BORIS", 40}}, &summary), 0);
    EXPECT_EQ(summary.changed, 0);
    // The two empty fields at the end of each user's row are last_day and final_bytes, which stay
    // unset while the user is still on the board.
    EXPECT_EQ(rows(),
              "2026-11-01|2|1\n2026-11-02|2|1\n2026-11-03|2|0\n"
              "1|ALICE|0|2026-11-01||\n2|BORIS|0|2026-11-01||\n"
              "2026-11-01|ALICE|100.0|0.0\n2026-11-02|BORIS|40.0|0.0\n");
    // The application id is the same number that the ANewerSchema case sets, so a change of one
    // must be made in both.
    EXPECT_EQ(sql("PRAGMA user_version; PRAGMA application_id; PRAGMA journal_mode; PRAGMA integrity_check;"),
              "1\n1515345473\nwal\nok\n");
}

// BORIS is found missing on 2026-11-02, but the row closes with 2026-11-01, the last snapshot that
// held him, and with his figure of that day.
TEST_F(HistoryFixture, AUserWhoLeavesEndsOnTheLastDaySeen) {
    snapshots({{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 100}}}});
    EXPECT_EQ(sql("SELECT name, last_day, final_bytes FROM users ORDER BY id;"),
              "ALICE||\nBORIS|2026-11-01|50.0\n");
}

// Taking a day again leaves the history as if that snapshot had been the
// day's only one, whatever the first taking met: a renamed record, a user
// who left, a packed file, other figures.
struct ReplaceCase {
    // Both boards are taken for 2026-11-02 on top of dayOne; first is the taking that must leave
    // no trace.
    const char* name;
    Board first;
    Board again;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// DMITRI starts at 0 and so has no figure row on this day. A case that raises him and then takes
// him back to 0 checks that the replaced day's row goes away and is not merely rewritten.
const Board dayOne = {{"ALICE", 100}, {"BORIS", 50}, {"CARMEN", 70}, {"DMITRI", 0}};

// The cases undo different kinds of change. In OtherFigures, CARMEN's 71 goes back to 70, her
// figure of day one, so her row for day two must vanish. In AWholeFileThenAPackedOne, EVA first
// appears at record 5 with 9 and must end up as a new user at record 3 with 4, while ALICE must
// close on 2026-11-01 with 100, not on the replaced day with 105.
const ReplaceCase replaceCases[] = {
    {"OtherFigures", {{"ALICE", 900}, {"BORIS", 50}, {"CARMEN", 71}, {"DMITRI", 5}},
     {{"ALICE", 120}, {"BORIS", 60}, {"CARMEN", 70}, {"DMITRI", 0}}},
    {"ARenamedRecordTakenBack", {{"ALICE", 100}, {"XAVIER", 10}, {"CARMEN", 70}, {"DMITRI", 0}},
     {{"ALICE", 110}, {"BORIS", 55}, {"CARMEN", 70}, {"DMITRI", 0}}},
    {"AUsersFileCutShortThenWhole", {{"ALICE", 130}},
     {{"ALICE", 110}, {"BORIS", 55}, {"CARMEN", 80}, {"DMITRI", 1}}},
    {"APackedFileThenTheOldOne", {{"BORIS", 60}, {"CARMEN", 70}, {"DMITRI", 3}},
     {{"ALICE", 100}, {"BORIS", 50}, {"CARMEN", 75}, {"DMITRI", 0}}},
    {"AWholeFileThenAPackedOne", {{"ALICE", 105}, {"BORIS", 50}, {"CARMEN", 70}, {"DMITRI", 0}, {"EVA", 9}},
     {{"BORIS", 52}, {"CARMEN", 70}, {"EVA", 4}}},
};

class HistoryReplacedDay : public HistoryFixture, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(HistoryReplacedDay, IsAsIfTakenOnce) {
    const ReplaceCase& c = GetParam();
    snapshots({{"2026-11-01", dayOne}, {"2026-11-02", c.first}, {"2026-11-02", c.again}});
    const std::string replaced = rows();
    // The date lies before the first snapshot, so the growth counts from 2026-11-01. Both results
    // are kept in variables because the file is removed next.
    const std::vector<Ranked> replacedRanking = ranked("2026-10-31");
    // The second history has to start from nothing, or its first day would be refused as earlier
    // than the latest snapshot.
    std::filesystem::remove(path);
    snapshots({{"2026-11-01", dayOne}, {"2026-11-02", c.again}});
    EXPECT_EQ(replaced, rows());
    EXPECT_EQ(replacedRanking, ranked("2026-10-31"));
    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Days, HistoryReplacedDay, ::testing::ValuesIn(replaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& row) { return row.param.name; });

TEST_F(HistoryFixture, ADayBeforeTheLatestSnapshotIsRefusedAndChangesNothing) {
    snapshots({{"2026-11-05", {{"ALICE", 100}}}});
    const std::string before = rows();
    EXPECT_EQ(snapshot("2026-11-04", {{"ALICE", 500}}), snapshotDayRefused);
    EXPECT_EQ(rows(), before);
    // A later day still goes in, so the refusal has not left the file locked or unusable.
    EXPECT_EQ(snapshot("2026-11-06", {{"ALICE", 500}}), 0);
}

TEST_F(HistoryFixture, PeriodsAreDatesOrDaysBack) {
    PeriodRequest request;
    ASSERT_TRUE(parsePeriod("30d", request));
    EXPECT_TRUE(request.daysBack);
    EXPECT_EQ(request.value, 30);
    // Zero days back is a valid period, unlike a negative count.
    ASSERT_TRUE(parsePeriod("0d", request));
    ASSERT_TRUE(parsePeriod("2026-11-01", request));
    // The same request was last filled with a count of days, so this also checks that parsing a
    // date resets the flag.
    EXPECT_FALSE(request.daysBack);
    // The wrong forms cover a missing number, a missing or capital unit, a sign, a space, a count
    // that is too large, and a date with the right shape that the calendar does not have.
    for (const char* wrong : {"", "d", "-3d", "30", "30D", "36501d", "3 d", "2026-11-31", "monthly"})
        EXPECT_FALSE(parsePeriod(wrong, request)) << '"' << wrong << '"';
}

// USERn grows by n bytes, so the 30 places run from USER39 down to USER10. 29 days back from
// 2026-11-30 is exactly 2026-11-01, the first snapshot.
TEST_F(HistoryFixture, TheRankingStopsAtItsPlacesAndNamesThePeriod) {
    Board first, second;
    for (int i = 0; i < 40; ++i) {
        first.push_back({"USER" + std::to_string(i), 1000.0});
        second.push_back({"USER" + std::to_string(i), 1000.0 + i});
    }
    snapshots({{"2026-11-01", first}, {"2026-11-30", second}});
    const PeriodRanking ranking = rank("29d");
    EXPECT_EQ(ranking.since, "2026-11-01");
    EXPECT_EQ(ranking.first, "2026-11-01");
    EXPECT_EQ(ranking.last, "2026-11-30");
    // This must stop the test on a wrong size, since front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(ranking.top.size(), 30u);
    EXPECT_EQ(ranking.top.front().name, "USER39");
    // USER39 is the fortieth entry of the board, hence record 40.
    EXPECT_EQ(ranking.top.front().record, 40u);
    EXPECT_EQ(ranking.top.back().name, "USER10");
}

// --- files that are not a history of ours --------------------------------------

struct ForeignCase {
    const char* name;
    const char* make;        // shell, with the history's path as $1
    int error;
    // A part of the cause that must appear in it, not the whole text.
    const char* says;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

// ANewerSchema carries the history's own application id, so it is refused for its version alone;
// AnotherProgramsDatabase sets no id. The folder is the one case with a different error, because
// it is no file to read at all.
const ForeignCase foreignCases[] = {
    {"TextFile", "printf 'USER,BYTES\\nALICE,100\\n' > \"$1\"", dosInvalidData, "not an SQLite database"},
    {"AnotherProgramsDatabase", "sqlite3 \"$1\" 'CREATE TABLE places (url TEXT)'", dosInvalidData,
     "another program's database"},
    {"ANewerSchema", "sqlite3 \"$1\" 'PRAGMA application_id = 1515345473; PRAGMA user_version = 2; CREATE TABLE t (a)'",
     dosInvalidData, "written by a newer zorvatop (history version 2"},
    {"AFolder", "mkdir \"$1\"", dosAccessDenied, "not a plain file"},
};

// Inside single quotes the shell takes everything literally except the quote itself. Each quote
// therefore closes the word, adds an escaped quote and opens the word again: it's becomes
// 'it'\''s'.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

class HistoryForeign : public HistoryFixture, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(HistoryForeign, IsRefusedForReadingAndWritingAndLeftAsItWas) {
    const ForeignCase& c = GetParam();
    // With sh -c, the first word after the script becomes $0 and the next one $1. The extra "sh"
    // fills $0 so that the path arrives as $1.
    ASSERT_EQ(std::system(("sh -c " + shellWord(c.make) + " sh " + shellWord(path)).c_str()), 0);
    // Listing the whole folder with times to the nanosecond catches a rewrite with equal contents
    // and also any side file SQLite might leave beside the database. For the folder case, cat
    // gives its error text, which is the same both times.
    const std::string before = runCommand("ls -l --time-style=+%s.%N '" + dir + "'; cat '" + path + "' 2>&1");
    for (HistoryAccess access : {HistoryAccess::read, HistoryAccess::write}) {
        History history;
        EXPECT_EQ(historyOpen(history, path, access), c.error);
        EXPECT_NE(history.cause.find(c.says), std::string::npos) << history.cause;
    }
    EXPECT_EQ(runCommand("ls -l --time-style=+%s.%N '" + dir + "'; cat '" + path + "' 2>&1"), before);
}

INSTANTIATE_TEST_SUITE_P(Files, HistoryForeign, ::testing::ValuesIn(foreignCases),
                         [](const ::testing::TestParamInfo<ForeignCase>& row) { return row.param.name; });

// A latest snapshot that claims more records than the file holds figures
// for is damaged, whether the count would fit in memory or not.
TEST_F(HistoryFixture, ACountOfRecordsTheFileDoesNotHoldIsDamaged) {
    snapshots({{"2026-11-01", {{"ALICE", 100}}}, {"2026-11-02", {{"ALICE", 150}}}});
    // The day really holds one user. The first count is just one too many, the second so large
    // that reserving memory for it before checking could fail.
    for (const char* users : {"2", "2000000000"}) {
        SCOPED_TRACE(users);
        runCommand("sqlite3 '" + path + "' \"UPDATE snapshots SET users = " + users + " WHERE day = '2026-11-02'\"");
        for (const HistoryAccess access : {HistoryAccess::read, HistoryAccess::write}) {
            History history;
            ASSERT_EQ(historyOpen(history, path, access), 0) << history.cause;
            PeriodRanking ranking;
            Snapshot s;
            const PeriodRequest request{true, 1};
            // Reading meets the damage in rankPeriod and writing in snapshotBegin; opening
            // succeeds in both modes, so a caller has to check the later calls too.
            const int error = access == HistoryAccess::read ? rankPeriod(history, request, 30, ranking)
                                                            : snapshotBegin(s, history, "2026-11-03");
            EXPECT_EQ(error, dosInvalidData);
            // rfind from position 0 matches only at the start, so this tests that the cause begins
            // with these words.
            EXPECT_EQ(history.cause.rfind("damaged (live block", 0), 0u) << history.cause;
        }
    }
}

// Figures of a user number no record holds, however large, are passed over.
TEST_F(HistoryFixture, FiguresOfAUserNoRecordHoldsAreNotRanked) {
    snapshots({{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 150}, {"BORIS", 90}}}});
    const std::string boris = "(SELECT id FROM users WHERE name = 'BORIS')";
    // ALICE and BORIS have the ids 1 and 2. The values step from the first free id past 32 bits up
    // to the largest signed 64-bit number, then below zero, where an id used as an index or a size
    // would go wrong.
    for (const char* user : {"3", "2147483648", "4611686018427387904", "9223372036854775807", "-1"}) {
        SCOPED_TRACE(user);
        // After the first round BORIS's figures no longer carry his id, so the two range
        // conditions find them again under the number the previous round gave them.
        runCommand("sqlite3 '" + path + "' \"UPDATE figures SET user = " + user + " WHERE user = " + boris +
                   " OR user > 2 OR user < 0\"");
        EXPECT_EQ(ranked("2026-11-01"), (std::vector<Ranked>{{"ALICE", 50, 150}}));
    }
}

// A user numbered far beyond the others is still found at its record.
TEST_F(HistoryFixture, AUserNumberedFarBeyondTheOthersIsRanked) {
    snapshots({{"2026-11-01", {{"ALICE", 100}, {"BORIS", 50}}}, {"2026-11-02", {{"ALICE", 150}, {"BORIS", 90}}}});
    // 3,000,000,000 little-endian in BORIS's live entry, the second one.
    runCommand("sqlite3 '" + path + "' \"UPDATE users SET id = 3000000000 WHERE name = 'BORIS';"
               "UPDATE figures SET user = 3000000000 WHERE user = 2;"
               "UPDATE live SET entries = substr(entries, 1, 24) || X'005ED0B2' || substr(entries, 29)\"");
    EXPECT_EQ(ranked("2026-11-01"), (std::vector<Ranked>{{"ALICE", 50, 150}, {"BORIS", 40, 90}}));
}

TEST_F(HistoryFixture, AMissingHistorySaysHowToStartOne) {
    History history;
    EXPECT_EQ(historyOpen(history, path, HistoryAccess::read), dosFileNotFound);
    EXPECT_NE(historyFailureText(history).find("ZORVATOP.DB: file not found: no snapshot has been taken yet"),
              std::string::npos)
        << historyFailureText(history);
    // Opening for reading must not create the file, or the next attempt would find an empty
    // history and lose the hint on how to start one.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Writing creates a missing file but not a missing folder, and the error tells the two apart.
    EXPECT_EQ(historyOpen(history, dir + "/NOWHERE/ZORVATOP.DB", HistoryAccess::write), dosPathNotFound);
}

}  // namespace
