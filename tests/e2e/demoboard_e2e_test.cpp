// The demo-board generator: a deterministic tree the door runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "door/records.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF and zero bytes as they are on disk. A file that does not open gives an
// empty string, not an error, so callers check the size before they decode.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a temporary folder of its own and can put several boards side by side in it, each
// under the name given to generate.
class DemoBoardE2E : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        // mkdtemp creates the folder and writes its real name over the XXXXXX in the same buffer,
        // so pattern is the path only after the call.
        std::string pattern = (fs::temp_directory_path() / "zorva-demo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // Nothing is asserted here: callers check the exit code themselves, which lets the tests of
    // refused options expect 2 through the same helper. The folder is one element of the argument
    // list, so a name with blanks or quotes needs no quoting.
    ProgramResult generate(const std::string& dir, std::vector<std::string> args) {
        ProgramRun run;
        run.args = {"--dir", root + "/" + dir};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.closeInputAfterWrite = true;
        return runProgram(ZORVA_DEMOBOARD_BINARY, run);
    }
};

TEST_F(DemoBoardE2E, SameSeedSameUsers) {
    ASSERT_EQ(generate("a", {"--users", "500", "--seed", "7"}).exitCode, 0);
    ASSERT_EQ(generate("b", {"--users", "500", "--seed", "7"}).exitCode, 0);
    // The third board differs in its seed alone; without it, a generator that ignored the seed
    // would pass.
    ASSERT_EQ(generate("c", {"--users", "500", "--seed", "8"}).exitCode, 0);
    const std::string a = readAll(root + "/a/DATA/USERS.DAT");
    // The size check also keeps two unreadable files, both read as empty, from passing as equal
    // users.
    EXPECT_EQ(a.size(), 500u * userRecordSize);
    EXPECT_EQ(a, readAll(root + "/b/DATA/USERS.DAT"));
    EXPECT_NE(a, readAll(root + "/c/DATA/USERS.DAT"));
    EXPECT_EQ(readAll(root + "/a/DATA/BBS1.DAT"), readAll(root + "/b/DATA/BBS1.DAT"));
}

TEST_F(DemoBoardE2E, UsersHaveHiddenOnesTiesAndNoUploads) {
    ASSERT_EQ(generate("a", {"--users", "1000", "--seed", "3"}).exitCode, 0);
    const std::string bytes = readAll(root + "/a/DATA/USERS.DAT");
    int hidden = 0, withoutUploads = 0, fullNames = 0;
    std::map<double, int> counts;
    // The condition admits whole records only, so the decoder, which gets a bare pointer, never
    // reads past the end of the bytes.
    for (size_t i = 0; i + userRecordSize <= bytes.size(); i += userRecordSize) {
        UserRecordFields user;
        decodeUserRecord(reinterpret_cast<const uint8_t*>(bytes.data() + i), user);
        hidden += user.hiddenUser != 0;
        withoutUploads += user.uploadBytes == 0.0;
        fullNames += user.userName.size() == 30;
        // Users without uploads stay out of the map, or all of them together would count as one
        // more tie at zero.
        if (user.uploadBytes > 0.0) ++counts[user.uploadBytes];
    }
    int ties = 0;
    // This counts shared values, not users: three users with the same upload bytes add one.
    for (const auto& [value, n] : counts) ties += n > 1;
    EXPECT_GT(hidden, 30);
    EXPECT_GT(withoutUploads, 100);
    EXPECT_GT(fullNames, 10);
    EXPECT_GT(ties, 10);
}

// The totals files count what the users uploaded: BBS1.DAT onward add up to
// the sum over USERS.DAT, so no user has more than the board.
TEST_F(DemoBoardE2E, TotalsAreTheSumsOverTheUsers) {
    // The loop below adds up files 1 to 3 only, so these must account for every user's uploads
    // without any file numbered 6.
    ASSERT_EQ(generate("t", {"--users", "700", "--seed", "5", "--bbs-files", "3", "--gap-file", "6"}).exitCode, 0);
    const std::string users = readAll(root + "/t/DATA/USERS.DAT");
    double uploaded = 0.0, top = 0.0;
    for (size_t i = 0; i + userRecordSize <= users.size(); i += userRecordSize) {
        UserRecordFields user;
        decodeUserRecord(reinterpret_cast<const uint8_t*>(users.data() + i), user);
        uploaded += user.uploadBytes;
        top = std::max(top, user.uploadBytes);
    }
    BoardStatsFields sum;
    for (int n = 1; n <= 3; ++n) {
        const std::string record = readAll(root + "/t/DATA/BBS" + std::to_string(n) + ".DAT");
        // This has to stop the test: decodeBoardStats is given no length, and a short or missing
        // file would be read beyond its end.
        ASSERT_EQ(record.size(), boardStatsRecordSize) << n;
        BoardStatsFields stats;
        decodeBoardStats(reinterpret_cast<const uint8_t*>(record.data()), stats);
        EXPECT_GT(stats.statsUploadBytes, 0.0) << "every file counts some users: " << n;
        sum.statsUploadBytes += stats.statsUploadBytes;
        sum.statsUploadFiles += stats.statsUploadFiles;
        sum.statsDownloadBytes += stats.statsDownloadBytes;
        sum.statsDownloadFiles += stats.statsDownloadFiles;
    }
    EXPECT_GT(top, 1.0e9);
    // The users are added up in another grouping than in the totals files, and doubles may round
    // differently then. The tolerance is relative: for a sum of 1e12 bytes it is one byte.
    EXPECT_NEAR(sum.statsUploadBytes, uploaded, uploaded * 1e-12);
    EXPECT_GT(sum.statsUploadFiles, 700 / 2);
    EXPECT_GT(sum.statsDownloadBytes, 0.0);
    EXPECT_GT(sum.statsDownloadFiles, sum.statsUploadFiles / 10);
}

TEST_F(DemoBoardE2E, NodeFilesAndStrings) {
    ASSERT_EQ(generate("n", {"--node", "12", "--users", "10", "--bbs-files", "3", "--gap-file", "5"}).exitCode, 0);
    const std::string dir = root + "/n";
    EXPECT_EQ(fs::file_size(dir + "/CONFIG.12"), configRecordSize);
    EXPECT_EQ(fs::file_size(dir + "/DATA/TOLDOOR.12"), dropRecordSize);
    // Three consecutive files plus the gap file 5 leave number 4 unused, which the next check
    // confirms.
    for (const char* f : {"BBS1.DAT", "BBS2.DAT", "BBS3.DAT", "BBS5.DAT"}) EXPECT_TRUE(fs::exists(dir + "/DATA/" + f));
    EXPECT_FALSE(fs::exists(dir + "/DATA/BBS4.DAT"));
    const std::string strs = readAll(dir + "/SYSTEM/STRS1.12");
    ASSERT_EQ(strs.size(), 200u * stringRecordSize);
    // Entries are numbered from 1, so entry 71 starts at 70 * stringRecordSize. The size asserted
    // above makes entry 200 the last one that can be read.
    auto entry = [&](int k) {
        return getCounted(reinterpret_cast<const uint8_t*>(strs.data()) + (k - 1) * stringRecordSize,
                          stringRecordSize, 0, 255);
    };
    EXPECT_NE(entry(71).find("Press"), std::string::npos);
    EXPECT_NE(entry(72).find("More"), std::string::npos);
    // The chat test expects the colours of these two entries in what the caller receives, 10 for
    // the sysop and 11 for the caller, so changing them here means changing them there.
    EXPECT_EQ(entry(10).substr(0, 4), "@X0E");
    EXPECT_EQ(entry(11).substr(0, 4), "@X0B");
    for (int k : {73, 74, 200}) EXPECT_FALSE(entry(k).empty()) << k;

    DoorConfig config;
    // The string from readAll is a temporary that lives until the end of this statement, long
    // enough for the decoder to read from its pointer.
    decodeConfig(reinterpret_cast<const uint8_t*>(readAll(dir + "/CONFIG.12").data()), config);
    EXPECT_EQ(config.dataPath, dir + "/DATA");
    EXPECT_EQ(config.portSpeed, 0);
    DropFile drop;
    decodeDropFile(reinterpret_cast<const uint8_t*>(readAll(dir + "/DATA/TOLDOOR.12").data()), drop);
    EXPECT_EQ(drop.dropNodeNumber, 12);
    EXPECT_EQ(drop.localMode, 1);
}

TEST_F(DemoBoardE2E, TheDoorRunsOnAGeneratedFossilNode) {
    ASSERT_EQ(generate("f", {"--users", "300", "--mode", "fossil"}).exitCode, 0);
    ProgramRun run;
    run.args = {"1"};
    run.setEnv = {{"TOLVAR", root + "/f"}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"}};
    // The one key answers the closing prompt. The input is not marked to be closed after it,
    // because on stdio an end of input counts as the caller hanging up.
    run.input = "x";
    run.inputDelayMs = 300;
    ProgramResult r = runProgram(ZORVA_DOOR_BINARY, run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Zorva Top Uploaders v1.00"), std::string::npos);
    EXPECT_NE(r.out.find("Press any key"), std::string::npos);
}

// The options --help lists, in order (the README shows the same synopsis).
std::vector<std::string> optionsIn(const std::string& text) {
    std::vector<std::string> options;
    // Collects each "--" with the lower-case letters and hyphens after it, keeping order and
    // repeats: "--dir D [--bbs-files N]" gives "--dir" and "--bbs-files".
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        options.push_back(text.substr(at, end - at));
        // The loop goes on searching at at + 2, so this resumes exactly at end. With "--dir" at
        // 10, end is 15, at becomes 13 and the next search starts at 15.
        at = end - 2;
    }
    return options;
}

TEST_F(DemoBoardE2E, HelpGoesToStandardOutputAndMatchesTheReadme) {
    ProgramRun run;
    run.args = {"--help"};
    run.closeInputAfterWrite = true;
    ProgramResult r = runProgram(ZORVA_DEMOBOARD_BINARY, run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the very start, so this tests a prefix.
    ASSERT_EQ(r.out.rfind("usage: zorva-demoboard --dir D", 0), 0u) << r.out;
    const std::string readme = readAll(std::string(ZORVA_SOURCE_DIR) + "/README.md");
    // The newline in front ties the match to the start of a line, passing over mentions inside a
    // sentence; the synopsis then runs to the closing code fence.
    const size_t from = readme.find("\nzorva-demoboard --dir D");
    ASSERT_NE(from, std::string::npos);
    const std::string synopsis = readme.substr(from, readme.find("```", from) - from);
    EXPECT_EQ(optionsIn(synopsis), optionsIn(r.out));
    // The fixed count rules out two equally empty lists, and has to change whenever the usage text
    // gains or loses an option.
    EXPECT_EQ(optionsIn(r.out).size(), 15u);
}

// As the other programs: the name and the version on standard output.
TEST_F(DemoBoardE2E, VersionAsTheOtherProgramsPrintIt) {
    ProgramRun run;
    run.args = {"--version"};
    run.closeInputAfterWrite = true;
    const ProgramResult r = runProgram(ZORVA_DEMOBOARD_BINARY, run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("zorva-demoboard ") + ZORVA_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

// The line printed after writing a board runs the door on it as it stands,
// through a shell, whatever the folder's name holds.
TEST_F(DemoBoardE2E, PrintsTheLineThatRunsTheDoorOnTheBoard) {
    // The blank and the apostrophe in the name force the printed line to be quoted. Inside single
    // quotes an apostrophe is written '\'': close the quotes, an escaped apostrophe, open them
    // again.
    const ProgramResult local = generate("it's here", {"--node", "3", "--users", "5"});
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const std::string dir = root + "/it's here";
    EXPECT_EQ(local.out, "zorva-demoboard: wrote node 3's board in " + dir +
                             "; run the door on it with:\n  TOLVAR='" + root + "/it'\\''s here' zorvatop 3\n");
    const ProgramResult remote = generate("telnet", {"--mode", "telnet", "--users", "5"});
    ASSERT_EQ(remote.exitCode, 0) << remote.err;
    // A plain path is printed without quotes. The newlines at both ends pin the whole line, so
    // nothing may stand before or after the command.
    EXPECT_NE(remote.out.find("\n  TOLVAR=" + root + "/telnet TOLVAR_COM1=listen:127.0.0.1:2323 zorvatop 1\n"),
              std::string::npos) << remote.out;
    EXPECT_NE(remote.out.find("telnet 127.0.0.1 2323"), std::string::npos) << remote.out;
    // The command through a shell, with this build's door, which shows the
    // node's bulletin without a caller: TOLVAR and the node lead to the board.
    const size_t start = local.out.find("\n  ") + 3;
    std::string command = local.out.substr(start, local.out.find('\n', start) - start);
    // Searching from the end finds the program's name even if the folder's path holds the same
    // text. The 10 is the length of "zorvatop 3"; the TOLVAR assignment in front stays as printed.
    command.replace(command.rfind("zorvatop 3"), 10, std::string(ZORVA_DOOR_BINARY) + " bulletin 3 --format txt");
    ProgramRun run;
    run.args = {"-c", command};
    const ProgramResult door = runProgram("/bin/sh", run);
    EXPECT_EQ(door.exitCode, 0) << command << "\n" << door.err;
    EXPECT_NE(door.out.find("Zorva Top Uploaders"), std::string::npos) << door.out;
}

// Without a terminal on standard input the local demo could only wait: the
// script says how to run the telnet demo and stops before it builds.
TEST_F(DemoBoardE2E, DemoWithoutATerminalPointsToTheTelnetDemo) {
    ProgramRun run;
    run.closeInputAfterWrite = true;
    // The build folder is a path that does not exist yet, so its absence at the end shows that the
    // script stopped before building.
    run.setEnv = {{"ZORVA_DEMO_BUILD_DIR", root + "/never-built"}};
    ProgramResult r = runProgram(std::string(ZORVA_SOURCE_DIR) + "/scripts/demo", run);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("scripts/demo --telnet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("telnet 127.0.0.1 2323"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root + "/never-built"));
}

// Three kinds of mistake share exit code 2: an unknown value, a node number out of range and an
// unknown option.
TEST_F(DemoBoardE2E, BadOptionsAreRefused) {
    EXPECT_EQ(generate("x", {"--mode", "modem"}).exitCode, 2);
    EXPECT_EQ(generate("x", {"--node", "0"}).exitCode, 2);
    EXPECT_EQ(generate("x", {"--bogus"}).exitCode, 2);
}

}  // namespace
