// The door under faults, run as the BBS runs it: the caller's connection cut
// wherever the door waits or writes, signals at the closing prompt, a full
// disk, damaged and missing files, read-only directories. Every run must end
// with its documented exit code, the node status file whole and the sysop's
// terminal as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fault_harness_helpers.h"

namespace fs = std::filesystem;

namespace {

const std::string pausePromptText = "Press any key";
const std::string lostCarrier = "Lost carrier";

// The closing lines go to standard error on a headless node and to the
// sysop's terminal otherwise.
bool closedWith(const DoorProcess& door, const std::string& reason) {
    return door.errors().find(reason) != std::string::npos || door.sysop.find(reason) != std::string::npos;
}

// Files the session writes hold whole lines only: the capture file rows of
// 80 characters and CR LF, the log lines ended by CR LF.
void expectWholeLines(const FaultBoard& board) {
    const std::string capture = fileBytes(board.path("LOG/TOLCAP.1"));
    EXPECT_FALSE(capture.empty());
    EXPECT_EQ(capture.size() % 82, 0u) << "TOLCAP.1 holds " << capture.size() << " bytes";
    for (size_t at = 80; at < capture.size(); at += 82) EXPECT_EQ(capture.substr(at, 2), "\r\n");
    const std::string log = fileBytes(board.path("LOG/LOG1.TXT"));
    if (!log.empty()) {
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << log;
    }
}

// --- The caller hangs up ---------------------------------------------------

enum class CutPoint { beforeBulletin, midBulletin, pausePrompt };

struct HangUpCase {
    const char* name;
    CutPoint point;
    CallerKind caller;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class CallerHangsUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(CallerHangsUp, SessionClosesAsLostCarrier) {
    FaultBoard board({"--capture"});
    DoorOptions options;
    options.caller = GetParam().caller;
    DoorProcess door(board, options);
    switch (GetParam().point) {
    case CutPoint::beforeBulletin: break;
    case CutPoint::midBulletin: ASSERT_TRUE(door.waitForCallerBytes(1200)); break;
    case CutPoint::pausePrompt: ASSERT_TRUE(door.waitForCaller(pausePromptText)); break;
    }
    door.closeCaller();
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_TRUE(closedWith(door, lostCarrier)) << door.errors();
    expectNodeFree(board);
    expectWholeLines(board);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CallerHangsUp,
    ::testing::Values(HangUpCase{"SocketBeforeBulletin", CutPoint::beforeBulletin, CallerKind::socket},
                      HangUpCase{"SocketMidBulletin", CutPoint::midBulletin, CallerKind::socket},
                      HangUpCase{"SocketAtPausePrompt", CutPoint::pausePrompt, CallerKind::socket},
                      HangUpCase{"PipesBeforeBulletin", CutPoint::beforeBulletin, CallerKind::pipes},
                      HangUpCase{"PipesAtPausePrompt", CutPoint::pausePrompt, CallerKind::pipes}),
    [](const auto& p) { return std::string(p.param.name); });

// Inside what the sysop starts at the closing prompt: a chat (the node shows
// status 17 while it runs) or a long file shown with page pausing.
bool nodeShowsChat(const FaultBoard& board, DoorProcess& door) {
    for (int i = 0; i < 250; ++i) {
        NodeStatusFields node;
        size_t size = 0;
        if (board.nodeStatus(node, size) && node.nodeStatus == 17) return true;
        door.waitForCaller("\x01never", 20);
    }
    return false;
}

enum class Inside { lineChat, splitChat, morePrompt };

struct InsideCase {
    const char* name;
    Inside inside;
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class CallerHangsUpInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(CallerHangsUpInside, SessionClosesAsLostCarrier) {
    FaultBoard board({"--capture"});
    std::string longFile;
    for (int i = 1; i <= 120; ++i) longFile += "Line " + std::to_string(i) + " of a long file\r\n";
    putFileBytes(board.path("TEXT/LONG.ANS"), longFile);
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    switch (GetParam().inside) {
    case Inside::lineChat:
        door.sendSysop("\x1bOP");   // F1
        ASSERT_TRUE(nodeShowsChat(board, door));
        break;
    case Inside::splitChat:
        door.sendSysop("\x1bOR");   // F3
        ASSERT_TRUE(nodeShowsChat(board, door));
        break;
    case Inside::morePrompt:
        door.sendSysop("\x1bv");    // Alt-V
        ASSERT_TRUE(door.waitForSysop("filename"));
        door.sendSysop(board.path("TEXT/LONG") + "\r");
        ASSERT_TRUE(door.waitForCaller("More?"));
        break;
    }
    door.closeCaller();
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_TRUE(closedWith(door, lostCarrier)) << door.errors();
    expectNodeFree(board);
    expectWholeLines(board);
    expectTerminalRestored(door);
}

INSTANTIATE_TEST_SUITE_P(Waits, CallerHangsUpInside,
                         ::testing::Values(InsideCase{"LineChat", Inside::lineChat},
                                           InsideCase{"SplitChat", Inside::splitChat},
                                           InsideCase{"MorePrompt", Inside::morePrompt}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Signals at the closing prompt -----------------------------------------

struct SignalCase {
    const char* name;
    int sig;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalAtPrompt : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalAtPrompt, EndsAsDocumentedWithTheTerminalRestored) {
    FaultBoard board;
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.signal(GetParam().sig);
    EXPECT_EQ(door.wait(), GetParam().exitCode) << door.errors();
    EXPECT_FALSE(door.killedBySignal());
    expectTerminalRestored(door);
    if (GetParam().sig == SIGHUP) expectNodeFree(board);
}

// Every other signal that would end the process, left to its default,
// would leave the sysop's terminal raw on the alternate screen.
INSTANTIATE_TEST_SUITE_P(Signals, SignalAtPrompt,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 143}, SignalCase{"Int", SIGINT, 130},
                                           SignalCase{"HangUpIsLostCarrier", SIGHUP, 0},
                                           SignalCase{"Quit", SIGQUIT, 131}, SignalCase{"User1", SIGUSR1, 138},
                                           SignalCase{"User2", SIGUSR2, 140}, SignalCase{"Alarm", SIGALRM, 142},
                                           SignalCase{"CpuLimit", SIGXCPU, 152},
                                           SignalCase{"VirtualAlarm", SIGVTALRM, 154},
                                           SignalCase{"Profiling", SIGPROF, 155},
                                           SignalCase{"Power", SIGPWR, 158}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- A full disk -----------------------------------------------------------

// The log directory as drive F:, where TOLCAP.1 leads to /dev/full.
void captureOnFullDisk(const FaultBoard& board) {
    fs::create_directories(board.path("FULL"));
    fs::create_symlink("/dev/full", board.path("FULL/TOLCAP.1"));
    board.editConfig([](DoorConfig& c) { c.logPath = "F:"; });
    board.editDropFile([](DropFile& d) { d.captureOn = 1; });
}

TEST(FullDisk, CaptureFailureEndsWithDiskWriteErrorAndTheTerminalRestored) {
    FaultBoard board;
    captureOnFullDisk(board);
    DoorOptions options;
    options.sysopTerminal = true;
    options.env = {{"TOLVAR_DRIVE_F", board.path("FULL")}};
    DoorProcess door(board, options);
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 101) << door.errors();
    expectTerminalRestored(door);
}

TEST(FullDisk, LogFailureIsDroppedAndTheChatGoesOn) {
    FaultBoard board;
    fs::create_symlink("/dev/full", board.path("LOG/LOG1.TXT"));
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.sendSysop("\x1bOP");   // F1: the chat's first log line cannot be written
    ASSERT_TRUE(nodeShowsChat(board, door));
    door.sendCaller("hello");
    ASSERT_TRUE(door.waitForCaller("o")) << door.caller;
    door.sendSysop("\x1bOP");   // F1 again ends the chat, and with it the closing prompt
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
    expectTerminalRestored(door);
}

// --- Damaged binary files --------------------------------------------------

struct DamagedFile {
    const char* path;
    size_t recordSize;
    size_t minimumBytes;   // shorter than this is a read past the end (exit 100)
};

const DamagedFile damagedFiles[] = {
    {"CONFIG.1", configRecordSize, configRecordSize},
    {"DATA/TOLDOOR.1", dropRecordSize, dropRecordSize},
    {"SYSTEM/STRS1.1", stringRecordSize, 150 * stringRecordSize},
    {"DATA/USERS.DAT", userRecordSize, 0},
    {"DATA/BBS1.DAT", boardStatsRecordSize, boardStatsRecordSize},
};

TEST(DamagedFiles, TruncatedAtEveryInterestingLengthEndsAsDocumented) {
    for (const DamagedFile& file : damagedFiles) {
        const std::vector<size_t> lengths = {0,
                                             1,
                                             file.recordSize - 1,
                                             file.recordSize,
                                             file.recordSize + 1,
                                             file.recordSize * 3 / 2,
                                             file.minimumBytes > 0 ? file.minimumBytes - 1 : 7};
        for (size_t length : lengths) {
            FaultBoard board;
            std::string bytes = fileBytes(board.path(file.path));
            if (length > bytes.size()) continue;
            bytes.resize(length);
            putFileBytes(board.path(file.path), bytes);
            DoorProcess door(board, DoorOptions{});
            const int code = door.answerUntilEnd({pausePromptText}, "x");
            EXPECT_EQ(code, length < file.minimumBytes ? 100 : 0)
                << file.path << " cut to " << length << " bytes\n" << door.errors();
        }
    }
}

TEST(DamagedFiles, RandomBytesNeverCrashOrHang) {
    std::mt19937 random(20261222);
    for (const DamagedFile& file : damagedFiles) {
        for (int round = 0; round < 3; ++round) {
            FaultBoard board;
            std::string bytes(file.recordSize * (1 + round), '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
            putFileBytes(board.path(file.path), bytes);
            // A local session would wait for the sysop's keys; the caller is
            // the one who answers here. A language without a prompt file
            // shows an empty prompt, so the bulletin's last frame line is
            // answered too.
            board.editDropFile([](DropFile& d) { d.localMode = 0; });
            DoorProcess door(board, DoorOptions{});
            const int code = door.answerUntilEnd({pausePromptText, "More?", "`-----"}, "x", 10000);
            // Any documented end: normal, start-up failure, a DOS error number.
            EXPECT_GE(code, 0) << file.path << " round " << round << " hung; the caller saw:\n" << door.caller.substr(door.caller.size() > 400 ? door.caller.size() - 400 : 0);
            EXPECT_LT(code, 128) << file.path << " round " << round << "\n" << door.errors();
        }
    }
}

// --- Missing and read-only directories ---------------------------------------

TEST(Directories, MissingDataDirectoryIsAStartUpFailure) {
    FaultBoard board;
    board.editConfig([&](DoorConfig& c) { c.dataPath = board.path("NOWHERE"); });
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.wait(), 1) << door.errors();
    EXPECT_NE(door.errors().find("does not exist"), std::string::npos) << door.errors();
}

TEST(Directories, MissingLogDirectoryForTheCaptureIsPathNotFound) {
    FaultBoard board;
    board.editConfig([&](DoorConfig& c) { c.logPath = board.path("NOWHERE"); });
    board.editDropFile([](DropFile& d) { d.captureOn = 1; });
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 3) << door.errors();
}

TEST(Directories, ReadOnlyDataDirectoryStillClosesTheSession) {
    FaultBoard board;
    ASSERT_TRUE(board.makeReadOnly("DATA"));
    DoorProcess door(board, DoorOptions{});
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.closeCaller();
    // The node status file cannot be written; that never stops the end.
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_FALSE(fs::exists(board.path("DATA/NODE.1")));
}

TEST(Directories, ReadOnlyLogDirectoryForTheCaptureIsAccessDenied) {
    FaultBoard board;
    fs::create_directories(board.path("LOCKED"));
    ASSERT_TRUE(board.makeReadOnly("LOCKED"));
    board.editConfig([&](DoorConfig& c) { c.logPath = board.path("LOCKED"); });
    board.editDropFile([](DropFile& d) { d.captureOn = 1; });
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 5) << door.errors();
}

// --- Hostile text files ----------------------------------------------------

TEST(HostileText, TenMegabyteLineInEventsDoesNotStopTheSession) {
    FaultBoard board;
    std::string events(10 * 1024 * 1024, 'E');
    events += "\r\n";
    putFileBytes(board.path("DATA/EVENTS.1"), events);
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
}

TEST(HostileText, PausePromptThatCallsItselfIsShownOnce) {
    FaultBoard board;
    std::string strs = fileBytes(board.path("SYSTEM/STRS1.1"));
    const std::string prompt = "Press any key@PAUSE@";
    const size_t at = 70 * stringRecordSize;
    strs[at] = static_cast<char>(prompt.size());
    strs.replace(at + 1, prompt.size(), prompt);
    putFileBytes(board.path("SYSTEM/STRS1.1"), strs);
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
}

}  // namespace
