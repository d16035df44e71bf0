// The node's side of attach in process: a real socket folder and real
// viewer sockets, the node serviced by the console refresh the idle wait
// makes, so every step is taken in order without waiting on a clock.
#include "attach/attach_node.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach/attach_frame.h"
#include "attach/attach_peer.h"
#include "console/console.h"
#include "host/process.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "testing/fake_clock.h"
#include "support/temp_folder.h"
#include "testing/screen_helpers.h"

namespace {

std::string nodeInfo() { return "caller=ALICE\ndoing=prompt\n"; }

std::vector<std::string> logged;
void keepLogLine(const std::string& line) { logged.push_back(line); }

class AttachNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TOLVAR_ATTACH", dir.c_str(), 1);
        freshScreen(25);
        allowAttach(true);
        setAttachInfoSource(nodeInfo);
        setAttachJoinPacingMs(0);
        openAttach(4);
        ASSERT_TRUE(attachOpen());
    }
    void TearDown() override {
        for (int fd : viewers) close(fd);
        closeAttach(0);
        uninstallFakeClock();
        setAttachHelloTimeoutMs(10000);
        setAttachStallTimeoutMs(5000);
        setAttachJoinPacingMs(20);
        allowAttach(false);
        setAttachInfoSource(nullptr);
        noteAttachEnding("");
        unsetenv("TOLVAR_ATTACH");
    }

    int connectRaw(int receiveBuffer = 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = dir + "/node4.sock";
        path.copy(address.sun_path, path.size());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        viewers.push_back(fd);
        return fd;
    }
    int connectViewer(const std::string& hello, int receiveBuffer = 0) {
        const int fd = connectRaw(receiveBuffer);
        sendFrame(fd, frame::hello, hello);
        return fd;
    }
    static void sendFrame(int fd, char type, const std::string& payload) {
        std::string out;
        appendFrame(out, type, payload);
        ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    }
    static void service() { console().refresh(true); }
    // Whether the node has closed fd (an end of stream after any frames).
    bool closedByNode(int fd) {
        framesOf(fd);
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    // Every whole frame the viewer has been sent so far.
    std::vector<Frame> framesOf(int fd) {
        FrameReader& reader = readers[fd];
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            frameReaderFeed(reader, buffer, static_cast<size_t>(n));
        }
        std::vector<Frame> frames;
        Frame f;
        while (frameReaderTake(reader, f) == FrameStatus::ready) frames.push_back(f);
        return frames;
    }
    static std::string types(const std::vector<Frame>& frames) {
        std::string out;
        for (const Frame& f : frames) out += f.type;
        return out;
    }

    TempFolder folder{"zorva-node"};
    const std::string dir = folder.path;
    std::vector<int> viewers;
    std::map<int, FrameReader> readers;
};

const char controlHello[] = "zorva-attach 1 mode=control rows=27 cols=80";
const char readOnlyHello[] = "zorva-attach 1 mode=read-only rows=27 cols=80";

TEST_F(AttachNodeTest, JoiningGetsTheWholeScreenThenOnlyWhatChanged) {
    screenWriteText("BULLETIN TEXT");
    const int fd = connectViewer(controlHello);
    service();
    std::vector<Frame> frames = framesOf(fd);
    ASSERT_EQ(types(frames), "HS");
    EXPECT_EQ(frames[0].payload, "zorva-attach 1 node=4 rows=25 cols=80");
    EXPECT_NE(frames[1].payload.find("BULLETIN TEXT"), std::string::npos);
    EXPECT_EQ(attachViewerCount(), 1);
    screenWriteText(" MORE");
    service();
    frames = framesOf(fd);
    ASSERT_EQ(types(frames), "U");
    EXPECT_NE(frames[0].payload.find("MORE"), std::string::npos);
    EXPECT_EQ(frames[0].payload.find("BULLETIN"), std::string::npos);
    service();
    EXPECT_EQ(types(framesOf(fd)), "");   // nothing changed, nothing sent
}

TEST_F(AttachNodeTest, KeysComeFromViewersInControlOnly) {
    const int control = connectViewer(controlHello);
    const int watcher = connectViewer(readOnlyHello);
    service();
    sendFrame(watcher, frame::keys, "r\x1b[11~");
    service();
    EXPECT_FALSE(keyboard().keyWaiting());
    // F1 in one frame, then a key split over two frames.
    sendFrame(control, frame::keys, "a\x1b[11~\x1b[");
    sendFrame(control, frame::keys, "6~");
    service();
    const uint8_t expected[] = {'a', 0, 0x3B, 0, 0x51};   // a, F1, PgDn
    for (uint8_t key : expected) {
        ASSERT_TRUE(keyboard().keyWaiting());
        EXPECT_EQ(keyboard().readKey(), key);
    }
    EXPECT_FALSE(keyboard().keyWaiting());
}

TEST_F(AttachNodeTest, ABadHelloOrAQueryGetsOneFrameAndTheDoorCloses) {
    struct Case {
        const char* hello;
        char answer;
        const char* says;
    } cases[] = {
        {"zorva-attach 2 mode=control rows=25 cols=80", frame::refused, "protocol 2"},
        {"hello there", frame::refused, "not an attach hello"},
        {"zorva-attach 1 mode=drive rows=25 cols=80", frame::refused, "unknown attach mode"},
        {"zorva-attach 1junk mode=control rows=25 cols=80", frame::refused, "not an attach hello"},
        {"zorva-attach 1 mode=control rows=twenty cols=80", frame::refused, "bad attach hello size"},
        {"zorva-attach 1 mode=query rows=0 cols=0", frame::info, "caller=ALICE\ndoing=prompt\nviewers=0\ncontrol=0"},
    };
    for (const Case& c : cases) {
        const int fd = connectViewer(c.hello);
        service();
        const std::vector<Frame> frames = framesOf(fd);
        ASSERT_EQ(frames.size(), 1u) << c.hello;
        EXPECT_EQ(frames[0].type, c.answer) << c.hello;
        EXPECT_NE(frames[0].payload.find(c.says), std::string::npos) << frames[0].payload;
        char byte;
        EXPECT_EQ(read(fd, &byte, 1), 0) << c.hello;   // closed by the node
    }
    EXPECT_EQ(attachViewerCount(), 0);
}

// A connection that never says hello, and a viewer that sits on half a
// frame, lose their place after their time; one that goes on sending whole
// frames keeps it.
TEST_F(AttachNodeTest, ConnectionsThatHoldTheNodeUpAreClosedInTime) {
    installFakeClock();
    const int silent = connectRaw();
    const int halfway = connectViewer(readOnlyHello);
    const int busy = connectViewer(controlHello);
    service();
    sendFrame(busy, frame::keys, "a");
    const std::string head("z\x40\x00\x00\x00rows=", 10);   // a 64-byte resize, 5 of it sent
    ASSERT_EQ(write(halfway, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    service();
    for (int second = 0; second < 4; ++second) {
        fakeClock().advanceSeconds(1);
        sendFrame(busy, frame::keys, "a");
        service();
    }
    EXPECT_FALSE(closedByNode(halfway));
    EXPECT_FALSE(closedByNode(silent));
    fakeClock().advanceSeconds(1);                 // five seconds on half a frame
    service();
    EXPECT_TRUE(closedByNode(halfway));
    EXPECT_FALSE(closedByNode(silent));
    fakeClock().advanceSeconds(5);                 // ten seconds without a hello
    sendFrame(busy, frame::keys, "a");
    service();
    EXPECT_TRUE(closedByNode(silent));
    EXPECT_FALSE(closedByNode(busy));
    EXPECT_EQ(attachViewerCount(), 1);
}

// A frame longer than what viewers send is not stored: the connection is
// closed at once, whether it had said hello or not, and whether the header
// came whole or in pieces.
TEST_F(AttachNodeTest, AnOverlongFrameClosesItsViewerAtOnce) {
    const int watcher = connectViewer(readOnlyHello);
    const int stranger = connectRaw();
    const int fine = connectViewer(controlHello);
    service();
    const std::string overlong("k\x01\x10\x00\x00", 5);          // 4097 bytes of keys
    ASSERT_EQ(write(watcher, overlong.data(), 3), 3);
    service();
    EXPECT_FALSE(closedByNode(watcher));
    ASSERT_EQ(write(watcher, overlong.data() + 3, 2), 2);
    const std::string hugeHello("h\x00\x00\x10\x00", 5);       // 1 MiB
    ASSERT_EQ(write(stranger, hugeHello.data(), hugeHello.size()), 5);
    sendFrame(fine, frame::keys, std::string(maxViewerFramePayload, 'x'));   // the most a viewer may send
    service();
    EXPECT_TRUE(closedByNode(watcher));
    EXPECT_TRUE(closedByNode(stranger));
    EXPECT_FALSE(closedByNode(fine));
    EXPECT_EQ(attachViewerCount(), 1);
}

// Sixteen viewers at most; one more is told so, a query is still answered,
// and connections yet to say hello are bounded too.
TEST_F(AttachNodeTest, TheNodeTakesSixteenViewersAndSaysSoToTheNext) {
    // Taken in by the node in eights, as the socket's queue of joins is short.
    std::vector<int> joined;
    for (int i = 0; i < 16; ++i) {
        joined.push_back(connectViewer(i == 0 ? controlHello : readOnlyHello));
        if (i % 8 == 7) service();
    }
    EXPECT_EQ(attachViewerCount(), 16);
    const int extra = connectViewer(readOnlyHello);
    const int query = connectViewer("zorva-attach 1 mode=query rows=0 cols=0");
    service();
    std::vector<Frame> frames = framesOf(extra);
    ASSERT_EQ(types(frames), "R");
    EXPECT_NE(frames[0].payload.find("node 4 has 16 viewers already"), std::string::npos) << frames[0].payload;
    EXPECT_TRUE(closedByNode(extra));
    frames = framesOf(query);
    ASSERT_EQ(types(frames), "i");
    EXPECT_NE(frames[0].payload.find("viewers=16\ncontrol=1"), std::string::npos) << frames[0].payload;
    std::vector<int> waiting;
    for (int i = 0; i < 17; ++i) {
        waiting.push_back(connectRaw());
        if (i % 8 == 7 || i == 16) service();
    }
    EXPECT_FALSE(closedByNode(waiting[15]));
    frames = framesOf(waiting[16]);
    ASSERT_EQ(types(frames), "R");
    EXPECT_NE(frames[0].payload.find("waiting to say hello"), std::string::npos) << frames[0].payload;
    // A viewer that leaves makes room for the next.
    close(joined[3]);
    viewers.erase(std::find(viewers.begin(), viewers.end(), joined[3]));
    service();
    sendFrame(waiting[0], frame::hello, readOnlyHello);
    service();
    EXPECT_EQ(types(framesOf(waiting[0])).substr(0, 1), "H");
    EXPECT_EQ(attachViewerCount(), 16);
}

// Every join and leave of a viewer is a line for the node's log, with who
// it is, what it may do and what it came through; lines from before the
// log was known wait for it.
TEST_F(AttachNodeTest, JoinsAndLeavesAreLogged) {
    logged.clear();
    const int control = connectViewer(controlHello);
    service();
    EXPECT_TRUE(logged.empty());
    setAttachLogSink(keepLogLine);
    const std::string self = userLabel(static_cast<unsigned>(geteuid()));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Viewer joined: " + self + ", control.");
    const int monitor = connectViewer(std::string(readOnlyHello) + " via=monitor");
    const int query = connectViewer("zorva-attach 1 mode=query rows=0 cols=0");
    service();
    close(control);
    close(monitor);
    viewers.clear();
    service();
    framesOf(query);
    const std::vector<std::string> expected = {
        "Viewer joined: " + self + ", control.",
        "Viewer joined: " + self + ", read-only, through the web monitor.",
        "Viewer left: " + self + ", control.",
        "Viewer left: " + self + ", read-only, through the web monitor.",
    };
    EXPECT_EQ(logged, expected);
}

// Many viewers joining at once are accepted one after another; the clock may
// pass a millisecond while they are, and a viewer accepted after the
// service's own reading of the clock has not waited a moment for its hello.
TEST_F(AttachNodeTest, ViewersAcceptedAsTheClockTicksStillGetTimeForTheirHello) {
    const auto subMs = [] {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_nsec % 1000000;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<int> fds;
        for (int i = 0; i < 16; ++i) fds.push_back(connectRaw());
        // Service just before a tick, so the accepts run across it.
        while (subMs() < 985000) {}
        service();
        int closedEarly = 0;
        for (int fd : fds) {
            char byte;
            if (recv(fd, &byte, 1, MSG_DONTWAIT) >= 0 || errno != EAGAIN) ++closedEarly;
        }
        ASSERT_EQ(closedEarly, 0) << "round " << round << ": viewers closed before they could say hello";
        for (int fd : fds) sendFrame(fd, frame::hello, readOnlyHello);
        service();
        EXPECT_EQ(attachViewerCount(), 16) << "round " << round;
        for (int fd : fds) {
            close(fd);
            viewers.erase(std::find(viewers.begin(), viewers.end(), fd));
        }
        service();
    }
}

TEST_F(AttachNodeTest, AStuckViewerIsDroppedAndGetsAFreshScreenWhenItReads) {
    const int stuck = connectViewer(controlHello, 4096);
    const int reader = connectViewer(readOnlyHello);
    service();
    framesOf(reader);
    // Whole screens of new text, far more than the queue and the socket hold.
    for (int round = 0; round < 200; ++round) {
        for (int row = 1; row <= 25; ++row) {
            gotoWindowXY(1, row);
            screenWriteText(std::string(79, static_cast<char>('A' + round % 26)));
        }
        service();
        // The viewer that reads misses nothing.
        const std::vector<Frame> frames = framesOf(reader);
        ASSERT_EQ(types(frames), "U") << round;
    }
    EXPECT_EQ(attachViewerCount(), 2);
    // The stuck viewer reads again: whole frames only, and before long a
    // fresh whole screen of what the screen shows now.
    std::string seen;
    std::string last;
    for (int pass = 0; pass < 50 && last.find(std::string(79, 'R')) == std::string::npos; ++pass) {
        for (const Frame& f : framesOf(stuck)) {
            seen += f.type;
            // The picture since the last whole screen.
            if (f.type == frame::screen) last.clear();
            last += f.payload;
        }
        service();
    }
    ASSERT_EQ(seen.substr(0, 2), "HS");
    EXPECT_NE(seen.find('S', 2), std::string::npos) << seen;
    EXPECT_NE(last.find(std::string(79, 'R')), std::string::npos);   // round 199: 'A' + 17
}

TEST_F(AttachNodeTest, TheEndTellsEveryViewerHowAndRemovesTheSocket) {
    const int fd = connectViewer(readOnlyHello);
    service();
    framesOf(fd);
    screenWriteText("Sysop hangup.");
    noteAttachEnding("Sysop hangup.");
    closeAttach(0);
    const std::vector<Frame> frames = framesOf(fd);
    ASSERT_EQ(types(frames), "UE");
    EXPECT_NE(frames[0].payload.find("Sysop hangup."), std::string::npos);
    EXPECT_EQ(frames[1].payload, "code=0 Sysop hangup.");
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);
    struct stat st {};
    EXPECT_NE(lstat((dir + "/node4.sock").c_str(), &st), 0);
    EXPECT_FALSE(attachOpen());
    // The folder the node was given stays: it is the sysop's, and anyone
    // able to make it anew could put up a socket of their own there.
    EXPECT_EQ(lstat(dir.c_str(), &st), 0);
}


// Whatever else is at the socket's name is the sysop's or a stranger's: it
// is left as it is and the node runs without attach. Only a socket nobody
// answers on (a killed node's) is taken over.
TEST(AttachNodePath, OnlyAStaleSocketAtTheNameIsReplaced) {
    struct Case {
        const char* what;
        void (*plant)(const std::string& path, const std::string& dir);
        bool opens;
    };
    const Case cases[] = {
        {"a file", [](const std::string& path, const std::string&) { close(creat(path.c_str(), 0600)); }, false},
        {"a folder", [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); }, false},
        {"a link to a file",
         [](const std::string& path, const std::string& dir) {
             close(creat((dir + "/target").c_str(), 0600));
             (void)!symlink((dir + "/target").c_str(), path.c_str());
         },
         false},
        {"a link to nowhere",
         [](const std::string& path, const std::string& dir) { (void)!symlink((dir + "/none").c_str(), path.c_str()); },
         false},
        {"a stale socket",
         [](const std::string& path, const std::string&) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             path.copy(address.sun_path, path.size());
             (void)!bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             close(fd);
         },
         true},
    };
    for (const Case& c : cases) {
        TempFolder folder("zorva-planted");
        const std::string path = folder.path + "/node4.sock";
        c.plant(path, folder.path);
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << c.what;
        setenv("TOLVAR_ATTACH", folder.path.c_str(), 1);
        freshScreen(25);
        allowAttach(true);
        openAttach(4);
        EXPECT_EQ(attachOpen(), c.opens) << c.what;
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.what;
        if (c.opens) EXPECT_TRUE(S_ISSOCK(after.st_mode)) << c.what;
        else EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        closeAttach(0);
        allowAttach(false);
        unsetenv("TOLVAR_ATTACH");
        (void)takeHeldNotes();
    }
}

}  // namespace
