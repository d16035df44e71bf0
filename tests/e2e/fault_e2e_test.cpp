// The door under faults, run as the BBS runs it: the caller's connection cut
// wherever the door waits or writes, signals at the closing prompt, a full
// disk, damaged and missing files, read-only directories. Every run must end
// with its documented exit code, the node status file whole and the sysop's
// terminal as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fault_harness_helpers.h"
#include "support/sanitized.h"
#include "support/unprivileged.h"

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
                                           SignalCase{"Power", SIGPWR, 158},
                                           SignalCase{"RealTimeFirst", SIGRTMIN, 128 + SIGRTMIN},
                                           SignalCase{"RealTimeLast", SIGRTMAX, 128 + SIGRTMAX}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- A full disk -----------------------------------------------------------

// A tmpfs of a few pages mounted inside the board, so a disk really fills;
// only root may mount one.
class SmallDisk {
public:
    SmallDisk(const std::string& at, const char* size) : at_(at) {
        fs::create_directories(at);
        if (::geteuid() != 0) {
            why = "mounting a small tmpfs needs root";
        } else if (::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            why = std::string("tmpfs not mounted: ") + std::strerror(errno);
        } else {
            mounted = true;
        }
    }
    ~SmallDisk() {
        if (mounted) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes every free page with a file of its own.
    void fill() const {
        const int fd = ::open((at_ + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string page(4096, 'f');
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        ::close(fd);
    }

    bool mounted = false;
    std::string why;

private:
    std::string at_;
};

const std::string captureRow = std::string(80, '-') + "\r\n";

// The capture file meets a full disk: whole rows stay, the part of the row
// that did not fit is cut off again, and the end names the file.
TEST(FullDisk, CaptureKeepsWholeRowsAndTheEndNamesTheFile) {
    FaultBoard board;
    SmallDisk disk(board.path("FULL"), "64k");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    // Forty old rows fill most of one page: the door's rows reach the end of
    // the disk in the middle of one of them.
    std::string old;
    for (int i = 0; i < 40; ++i) old += captureRow;
    putFileBytes(board.path("FULL/TOLCAP.1"), old);
    disk.fill();
    board.editConfig([&](DoorConfig& c) { c.logPath = board.path("FULL"); });
    board.editDropFile([](DropFile& d) { d.captureOn = 1; });
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 101) << door.errors();
    const std::string capture = fileBytes(board.path("FULL/TOLCAP.1"));
    EXPECT_GT(capture.size(), old.size());
    EXPECT_EQ(capture.size() % 82, 0u) << "TOLCAP.1 holds " << capture.size() << " bytes";
    EXPECT_EQ(capture.substr(0, old.size()), old);
    EXPECT_NE(door.errors().find(board.path("FULL/TOLCAP.1") + ": disk write error (DOS error 101)"),
              std::string::npos)
        << door.errors();
    EXPECT_NE(door.sysop.find("disk write error (DOS error 101)"), std::string::npos);
    expectTerminalRestored(door);
}

// NODE.<node> on a full disk: the old record stays whole, the session ends
// as it would, and the sysop is told.
TEST(FullDisk, NodeStatusKeepsTheOldRecord) {
    FaultBoard board;
    SmallDisk disk(board.path("DISK"), "1m");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    for (const auto& entry : fs::directory_iterator(board.path("DATA"))) {
        fs::copy_file(entry.path(), board.path("DISK") / entry.path().filename());
    }
    board.editConfig([&](DoorConfig& c) { c.dataPath = board.path("DISK"); });
    const std::string oldRecord(nodeRecordSize, '\x11');
    putFileBytes(board.path("DISK/NODE.1"), oldRecord);
    disk.fill();
    DoorProcess door(board, DoorOptions{});
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.closeCaller();
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(fileBytes(board.path("DISK/NODE.1")), oldRecord);
    EXPECT_NE(door.errors().find("Node status not written: " + board.path("DISK/NODE.1") + ": disk write error"),
              std::string::npos)
        << door.errors();
    for (const auto& entry : fs::directory_iterator(board.path("DISK"))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
}

// The log's name leads to a device: the line is dropped, the chat goes on.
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


// --- Names planted where the door writes ------------------------------------

struct PlantedCapture {
    const char* name;
    void (*plant)(const FaultBoard& board);
};

void PrintTo(const PlantedCapture& row, std::ostream* os) { *os << row.name; }

const PlantedCapture plantedCaptures[] = {
    {"LinkToAFileOutside",
     [](const FaultBoard& board) { fs::create_symlink(board.path("OUTSIDE"), board.path("LOG/TOLCAP.1")); }},
    {"DanglingLink",
     [](const FaultBoard& board) { fs::create_symlink(board.path("CREATED"), board.path("LOG/TOLCAP.1")); }},
    {"Fifo", [](const FaultBoard& board) { ASSERT_EQ(::mkfifo(board.path("LOG/TOLCAP.1").c_str(), 0666), 0); }},
};

class PlantedCaptureName : public ::testing::TestWithParam<PlantedCapture> {};

// Capture from the start: the planted name is refused at once as access
// denied, named, and nothing outside the board is touched.
TEST_P(PlantedCaptureName, IsAccessDeniedAndNamed) {
    FaultBoard board;
    putFileBytes(board.path("OUTSIDE"), "keep");
    GetParam().plant(board);
    board.editDropFile([](DropFile& d) { d.captureOn = 1; });
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.wait(5000), 5) << door.errors();
    EXPECT_NE(door.errors().find(board.path("LOG/TOLCAP.1") + ": access denied, not a plain file (DOS error 5)"),
              std::string::npos)
        << door.errors();
    EXPECT_EQ(fileBytes(board.path("OUTSIDE")), "keep");
    EXPECT_FALSE(fs::exists(board.path("CREATED")));
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedCaptureName, ::testing::ValuesIn(plantedCaptures),
                         [](const auto& p) { return std::string(p.param.name); });

// A FIFO as the log and a link as the node status file, met when the sysop
// opens a chat: both refused and named, the chat and the session go on.
TEST(PlantedNames, LogFifoAndNodeLinkAreRefusedAndTheSessionGoesOn) {
    FaultBoard board;
    putFileBytes(board.path("OUTSIDE"), "keep");
    ASSERT_EQ(::mkfifo(board.path("LOG/LOG1.TXT").c_str(), 0666), 0);
    fs::create_symlink(board.path("OUTSIDE"), board.path("DATA/NODE.1"));
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.sendSysop("\x1bOP");   // F1
    ASSERT_TRUE(door.waitForSysop("Node status not written")) << door.errors();
    door.sendSysop("\x1bOP");   // F1 again ends the chat
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
    EXPECT_NE(door.errors().find("Log line lost: " + board.path("LOG/LOG1.TXT") + ": access denied"),
              std::string::npos)
        << door.errors();
    EXPECT_NE(door.errors().find("Node status not written: " + board.path("DATA/NODE.1") + ": access denied"),
              std::string::npos)
        << door.errors();
    EXPECT_EQ(fileBytes(board.path("OUTSIDE")), "keep");
    EXPECT_TRUE(fs::is_symlink(board.path("DATA/NODE.1")));
    expectTerminalRestored(door);
}

// --- Doors of one node at once -------------------------------------------------

// Four doors of one node capture into the same TOLCAP.1 at the same time:
// every row of every door arrives whole.
TEST(ConcurrentDoors, FourDoorsCapturingAtOnceLoseNoRow) {
    size_t rowsOfOne = 0;
    {
        FaultBoard board({"--capture"});
        DoorProcess door(board, DoorOptions{});
        ASSERT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
        rowsOfOne = fileBytes(board.path("LOG/TOLCAP.1")).size() / 82;
        ASSERT_GT(rowsOfOne, 0u);
    }
    for (int round = 0; round < 8; ++round) {
        FaultBoard board({"--capture"});
        std::vector<std::unique_ptr<DoorProcess>> doors;
        for (int i = 0; i < 4; ++i) doors.push_back(std::make_unique<DoorProcess>(board, DoorOptions{}));
        for (auto& door : doors) EXPECT_EQ(door->answerUntilEnd({pausePromptText}, "x"), 0) << door->errors();
        const std::string capture = fileBytes(board.path("LOG/TOLCAP.1"));
        ASSERT_EQ(capture.size(), 4 * rowsOfOne * 82) << "round " << round;
        for (size_t at = 80; at < capture.size(); at += 82) ASSERT_EQ(capture.substr(at, 2), "\r\n") << at;
    }
}

// --- Start-up reads what it checks ----------------------------------------------

// CONFIG.1 is there but does not open (too few descriptors left): the end
// names it with its error, never the drop file at the root of the disk.
TEST(UnreadableConfig, IsNamedWithItsErrorAtEveryDescriptorCount) {
    // The sanitizers' runtime and the dynamic loader need descriptors of
    // their own and fail first.
    if (sanitized) GTEST_SKIP() << "the sanitized door needs descriptors of its own";
    FaultBoard board;
    bool configNamed = false;
    for (int limit = 3; limit <= 10; ++limit) {
        DoorOptions options;
        options.openFileLimit = limit;
        DoorProcess door(board, options);
        const int code = door.answerUntilEnd({pausePromptText}, "x");
        const std::string errors = door.errors();
        EXPECT_EQ(errors.find("\\TOLDOOR.1 does not exist"), std::string::npos) << limit << "\n" << errors;
        EXPECT_TRUE(code == 0 || code == 4) << limit << ": exit " << code << "\n" << errors;
        if (code == 4) {
            EXPECT_NE(errors.find(": too many open files (DOS error 4)"), std::string::npos) << errors;
        }
        configNamed = configNamed || errors.find(board.path("CONFIG.1") + ": too many open files") != std::string::npos;
    }
    EXPECT_TRUE(configNamed);
}

// Root reads a file of mode 000: as root the door runs as an ordinary user
// who owns the board.
TEST(UnreadableConfig, ModeZeroIsAccessDeniedAndNamed) {
    if (!canDropRootRights()) GTEST_SKIP() << "this root may not change its user id";
    FaultBoard board;
    ASSERT_TRUE(giveTreeToUnprivileged(board.dir));
    ::chmod(board.path("CONFIG.1").c_str(), 0);
    DoorOptions options;
    options.unprivileged = true;
    DoorProcess door(board, options);
    EXPECT_EQ(door.wait(), 5) << door.errors();
    EXPECT_NE(door.errors().find(board.path("CONFIG.1") + ": access denied (DOS error 5)"), std::string::npos)
        << door.errors();
}

// --- No silent end ----------------------------------------------------------

struct NamedEnd {
    const char* name;
    void (*damage)(const FaultBoard& board);
    int exitCode;
    const char* named;   // what standard error must hold
};

void PrintTo(const NamedEnd& row, std::ostream* os) { *os << row.name; }

const NamedEnd namedEnds[] = {
    {"MissingUsersFile", [](const FaultBoard& b) { fs::remove(b.path("DATA/USERS.DAT")); }, 2,
     "DATA/USERS.DAT: file not found (DOS error 2)"},
    {"ShortTotalsFile", [](const FaultBoard& b) { putFileBytes(b.path("DATA/BBS2.DAT"), "short"); }, 100,
     "DATA/BBS2.DAT: read past the end of the file (DOS error 100)"},
    {"MissingConferenceFile", [](const FaultBoard& b) {
         std::string strs = fileBytes(b.path("SYSTEM/STRS1.1"));
         const std::string prompt = "Conference @CONFNAME@ Press any key";
         const size_t at = 70 * stringRecordSize;
         strs[at] = static_cast<char>(prompt.size());
         strs.replace(at + 1, prompt.size(), prompt);
         putFileBytes(b.path("SYSTEM/STRS1.1"), strs);
         fs::remove(b.path("SYSTEM/CONFCFG.1"));
     }, 2, "SYSTEM/CONFCFG.1: file not found (DOS error 2)"},
};

class EndsWithAName : public ::testing::TestWithParam<NamedEnd> {};

TEST_P(EndsWithAName, OnStandardError) {
    FaultBoard board;
    GetParam().damage(board);
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), GetParam().exitCode) << door.errors();
    EXPECT_NE(door.errors().find(board.path(GetParam().named)), std::string::npos) << door.errors();
}

INSTANTIATE_TEST_SUITE_P(Files, EndsWithAName, ::testing::ValuesIn(namedEnds),
                         [](const auto& p) { return std::string(p.param.name); });

// Without its prompt file the session runs with empty prompts; standard
// error says so once.
TEST(NoSilentFailure, MissingPromptFileWarnsOnceAndTheSessionGoesOn) {
    FaultBoard board;
    fs::remove(board.path("SYSTEM/STRS1.1"));
    DoorProcess door(board, DoorOptions{});
    EXPECT_EQ(door.answerUntilEnd({"`-----"}, "x"), 0) << door.errors();
    const std::string errors = door.errors();
    const std::string warning = "Prompt texts not loaded: " + board.path("SYSTEM/STRS1.1") + ": file not found";
    const size_t first = errors.find(warning);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(warning, first + 1), std::string::npos) << errors;
}

// Alt-Q with a log folder the door may not write: capture stays off, the
// sysop learns why, the session goes on to its normal end.
TEST(NoSilentFailure, CaptureKeyWithAnUnwritableLogFolderLeavesCaptureOff) {
    FaultBoard board;
    fs::create_directories(board.path("LOCKED"));
    ASSERT_TRUE(board.makeReadOnly("LOCKED"));
    board.editConfig([&](DoorConfig& c) { c.logPath = board.path("LOCKED"); });
    DoorOptions options;
    options.sysopTerminal = true;
    DoorProcess door(board, options);
    ASSERT_TRUE(door.waitForCaller(pausePromptText));
    door.sendSysop("\x1bq");   // Alt-Q
    ASSERT_TRUE(door.waitForSysop("Capture off")) << door.errors();
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "x"), 0) << door.errors();
    EXPECT_NE(door.errors().find("Capture off: " + board.path("LOCKED/TOLCAP.1") + ": access denied (DOS error 5)"),
              std::string::npos)
        << door.errors();
    EXPECT_FALSE(fs::exists(board.path("LOCKED/TOLCAP.1")));
    expectTerminalRestored(door);
}

}  // namespace
