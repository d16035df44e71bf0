// The line backings on real descriptors: a socket pair for fd:, a TCP
// caller for listen:, a pseudo-terminal for tty:, and the settings' text.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/socket.h>
#include <termios.h>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace std::string_literals;

#include "host/idle.h"
#include "host/process.h"
#include "line/line.h"
#include "line/line_backings.h"
#include "line/line_filters.h"
#include "support/loopback_port.h"
#include "testing/fake_clock.h"

namespace {

TEST(LineSpec, ParsesEveryBackingAndFilter) {
    struct Case { const char* text; LineKind kind; int fd; const char* address; int port;
                  bool telnet; bool utf8; };
    // A part that the text leaves out keeps its default, -1 for the descriptor and 0 for the port.
    // listen turns telnet on by itself, and the brackets around an IPv6 address are taken off.
    const Case cases[] = {
        {"stdio", LineKind::stdio, -1, "", 0, false, false},
        {"stdio+utf8", LineKind::stdio, -1, "", 0, false, true},
        {"fd:5+telnet", LineKind::fd, 5, "", 0, true, false},
        {"listen:127.0.0.1:2323", LineKind::listen, -1, "127.0.0.1", 2323, true, false},
        {"listen:[::1]:23+utf8", LineKind::listen, -1, "::1", 23, true, true},
        {"tty:/dev/ttyS0+telnet+utf8", LineKind::tty, -1, "/dev/ttyS0", 0, true, true},
    };
    for (const Case& c : cases) {
        LineSpec s = parseLineSpec(c.text);
        EXPECT_EQ(s.error, "") << c.text;
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.fd, c.fd) << c.text;
        EXPECT_EQ(s.address, c.address) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.telnet, c.telnet) << c.text;
        EXPECT_EQ(s.utf8, c.utf8) << c.text;
    }
    // +cp437 forces the other charset; both at once is no setting.
    EXPECT_TRUE(parseLineSpec("tty:/dev/ttyS1+cp437").cp437);
    EXPECT_FALSE(parseLineSpec("tty:/dev/ttyS1+cp437").utf8);
    // An unknown name, a missing part, a port above 65535, an unknown filter and both charsets
    // together are refused alike: kind none with a text in error. listen::23 fails for its empty
    // host.
    for (const char* bad : {"", "serial", "fd:", "fd:x", "listen:2323", "listen::23",
                            "listen:h:99999", "tty:", "stdio+gzip", "stdio+utf8+cp437"}) {
        LineSpec s = parseLineSpec(bad);
        EXPECT_EQ(s.kind, LineKind::none) << bad;
        EXPECT_NE(s.error, "") << bad;
    }
}

// Open lines and the environment variables are shared by the whole process, so both are cleared
// before and after each test. A line left open from one test could otherwise answer for the next
// one's setting. In TearDown the lines go first, while the fake clock is still installed.
class EnvLineTest : public ::testing::Test {
protected:
    // The fake clock measures the grace a last key gets before a hang-up.
    void SetUp() override {
        installFakeClock();
        closeAllLines();
        unsetenv("TOLVAR_COM1");
        unsetenv("TOLVAR_COM2");
    }
    void TearDown() override {
        closeAllLines();
        unsetenv("TOLVAR_COM1");
        unsetenv("TOLVAR_COM2");
        uninstallFakeClock();
    }
};

// An unset port is no error: there is no line and no problem text. Numbers that name no port, 0
// and 9, also give a null pointer.
TEST_F(EnvLineTest, APortWithoutASettingLeadsNowhere) {
    EXPECT_EQ(comLine(1), nullptr);
    EXPECT_EQ(lineProblem(1), "");
    EXPECT_EQ(comLine(0), nullptr);
    EXPECT_EQ(comLine(9), nullptr);
}

TEST_F(EnvLineTest, ABadSettingIsNamed) {
    setenv("TOLVAR_COM2", "modem", 1);
    EXPECT_EQ(comLine(2), nullptr);
    EXPECT_NE(lineProblem(2).find("TOLVAR_COM2"), std::string::npos);
}

TEST_F(EnvLineTest, ADeviceThatWillNotOpenIsNamed) {
    setenv("TOLVAR_COM1", "tty:/dev/zorva-none", 1);
    EXPECT_EQ(comLine(1), nullptr);
    EXPECT_EQ(lineProblem(1),
              "Cannot open serial device /dev/zorva-none: No such file or directory");
    // /dev/null opens without trouble, so this case gets as far as the check that the device is a
    // terminal.
    setenv("TOLVAR_COM2", "tty:/dev/null", 1);
    EXPECT_EQ(comLine(2), nullptr);
    EXPECT_NE(lineProblem(2).find("not a terminal"), std::string::npos);
}

// fds[0] is the door's end and reaches the line as an fd: setting; fds[1] is the caller's end,
// which the tests write to, read and shut down. A test that needs a filter overwrites the setting
// before its first comLine call.
class SocketLineTest : public EnvLineTest {
protected:
    void SetUp() override {
        EnvLineTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        setenv("TOLVAR_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    }
    void TearDown() override {
        close(fds[1]);
        EnvLineTest::TearDown();
    }
    std::string readPeer() {
        std::string got;
        char buffer[256];
        pollfd p{fds[1], POLLIN, 0};
        // A zero timeout takes only what has already arrived. That is enough here, because bytes
        // written to one end of a socket pair can be read at the other as soon as the write
        // returns.
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(fds[1], buffer, sizeof buffer);
            // At the end of the stream poll keeps reporting readable, so the zero from read has to
            // end the loop.
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    std::string receiveAll(Line* line) {
        std::string got;
        uint8_t buffer[64];
        size_t n;
        while ((n = line->receive(buffer, sizeof buffer)) > 0)
            got.append(reinterpret_cast<char*>(buffer), n);
        return got;
    }
    int fds[2] = {-1, -1};
};

TEST_F(SocketLineTest, CarriesBothWaysAndLosesCarrierAtTheEnd) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->carrier());
    uint8_t none[4];
    EXPECT_EQ(line->receive(none, sizeof none), 0u);
    ASSERT_EQ(write(fds[1], "key", 3), 3);
    line->waitInput(1000);
    EXPECT_EQ(receiveAll(line), "key");
    EXPECT_TRUE(line->transmit(reinterpret_cast<const uint8_t*>("\xFFout"), 4));
    EXPECT_EQ(readPeer(), "\xFFout");
    // A half close: the door reads the end of the stream while the socket could still carry its
    // output. The first look finds the end, the wait after it uses up the grace, and only then is
    // the carrier gone.
    shutdown(fds[1], SHUT_WR);
    line->waitInput(1000);
    EXPECT_EQ(receiveAll(line), "");
    line->waitInput(1000);
    EXPECT_FALSE(line->carrier());
}

// A line found empty is not asked again at once; a key that comes after
// that look still ends the one wait at once and is taken by the next look.
TEST(DescriptorLineEmpty, AKeyAfterAnEmptyLookEndsTheWaitAndIsTaken) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    {
        DescriptorLine line(fds[0], fds[0], false);
        uint8_t buffer[8];
        EXPECT_EQ(line.receive(buffer, sizeof buffer), 0u);
        ASSERT_EQ(write(fds[1], "k", 1), 1);
        // The idle wait has to note that this descriptor became readable, and for that it must be
        // watched. Without that note the empty look above could still make receive return 0,
        // though a key is there.
        watchDescriptor(fds[0]);
        idleWaitWithoutKeys();
        EXPECT_TRUE(idleSawReady(fds[0]));
        EXPECT_EQ(line.receive(buffer, sizeof buffer), 1u);
        EXPECT_EQ(buffer[0], 'k');
        unwatchDescriptor(fds[0]);
    }
    close(fds[0]);
    close(fds[1]);
}

TEST_F(SocketLineTest, AKeyJustBeforeTheHangUpIsStillTaken) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    shutdown(fds[1], SHUT_WR);
    line->waitInput(1000);
    EXPECT_EQ(receiveAll(line), "y");
    EXPECT_EQ(receiveAll(line), "");   // the end is seen
    // The end has been seen, but the grace is still running on the fake clock, so the carrier
    // holds.
    EXPECT_TRUE(line->carrier());
    line->waitInput(1000);   // waits out the rest of the grace
    EXPECT_FALSE(line->carrier());
}

TEST_F(SocketLineTest, AClosedPeerIsALostCarrierNotASignal) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    close(fds[1]);
    // TearDown closes fds[1] again; with -1 that call simply fails instead of closing a number
    // that may belong to another descriptor by then.
    fds[1] = -1;
    std::string big(1 << 16, 'b');
    // Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the whole
    // test program; transmit has to report false instead.
    EXPECT_FALSE(line->transmit(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
    EXPECT_FALSE(line->carrier());
}

// A connected caller who stops reading must not hold the door inside a
// send for ever, where no time or inactivity limit is watched.
TEST_F(SocketLineTest, ACallerWhoReadsNothingIsGoneAfterTheStallLimit) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    setLineWriteStallMs(50);
    std::string big(8 << 20, 'b');
    // The send runs in a thread of its own so that the test can give up on it. Nobody reads, and 8
    // MiB are meant to be more than the socket buffers take, so it blocks.
    auto sending = std::async(std::launch::async, [&] {
        return line->transmit(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    });
    bool returned = sending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Without this a stuck send would hang the test in get, which waits for the thread without
    // limit.
    if (!returned) shutdown(fds[1], SHUT_RDWR);   // free the blocked send
    EXPECT_TRUE(returned);
    EXPECT_FALSE(sending.get());
    EXPECT_FALSE(line->carrier());
    setLineWriteStallMs(30000);
}

// The body is empty but the handler is needed: by default SIGUSR1 ends the process, and an ignored
// signal would interrupt no wait.
void ignoreSignal(int) {}

// A signal while the caller's side is full (the sysop's terminal resized)
// is no lost carrier: the send goes on once the caller reads again.
TEST_F(SocketLineTest, ASignalDuringAFullSocketWaitKeepsTheCaller) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    struct sigaction action {}, previous {};
    action.sa_handler = ignoreSignal;
    // SA_RESTART resumes an interrupted write in the kernel, but poll returns EINTR in spite of
    // it, so a wait built on poll has to cope by itself.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, &previous);
    std::string big(4 << 20, 'b');
    bool result = false;
    std::thread sender([&] {
        result = line->transmit(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    });
    // Ten signals over about 100 ms go to the sending thread itself, which is stuck by then
    // because nobody has read yet. pthread_kill is used because kill could deliver them to another
    // thread of the process.
    for (int i = 0; i < 10; ++i) {
        pthread_kill(sender.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    size_t got = 0;
    char buffer[65536];
    while (got < big.size()) {
        pollfd p{fds[1], POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;   // the sender gave up
        ssize_t n = read(fds[1], buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    sender.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(result);
    EXPECT_EQ(got, big.size());
    EXPECT_TRUE(line->carrier());
}

TEST_F(SocketLineTest, DroppingDtrHangsUp) {
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    line->setDtr(false);
    EXPECT_FALSE(line->carrier());
    char c;
    // read gives 0 at the end of the stream, so the hang-up reached the caller. Raising DTR again
    // does not bring the connection back.
    EXPECT_EQ(read(fds[1], &c, 1), 0);   // the caller sees the end
    line->setDtr(true);
    EXPECT_FALSE(line->carrier());
}

TEST_F(SocketLineTest, TelnetFilterOnADescriptor) {
    setenv("TOLVAR_COM1", ("fd:" + std::to_string(fds[0]) + "+telnet").c_str(), 1);
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    // A socket's telnet client is offered binary, suppress-go-ahead and
    // echo at once, as a listening line's caller is.
    TelnetFilter offered;
    EXPECT_EQ(readPeer(), telnetOffer(offered));
    // The literal is split because \x18b would be read as one escape. DO 24 asks for the door's
    // own terminal type, which it refuses; its offer had asked for the caller's.
    ASSERT_EQ(write(fds[1], "a\xFF\xFD\x18" "b", 5), 5);
    line->waitInput(1000);
    EXPECT_EQ(receiveAll(line), "ab");
    EXPECT_EQ(readPeer(), "\xFF\xFC\x18");   // WONT terminal type
    line->transmit(reinterpret_cast<const uint8_t*>("\xFF"), 1);
    EXPECT_EQ(readPeer(), "\xFF\xFF");
}

TEST_F(SocketLineTest, Utf8FilterOnADescriptor) {
    setenv("TOLVAR_COM1", ("fd:" + std::to_string(fds[0]) + "+utf8").c_str(), 1);
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr);
    line->transmit(reinterpret_cast<const uint8_t*>("\x1B[1m\xC4\xFE"), 6);
    EXPECT_EQ(readPeer(), "\x1B[1m\u2500\u25A0");
    std::string typed = "\u00E9\u00FC!";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    line->waitInput(1000);
    EXPECT_EQ(receiveAll(line), "\x82\x81!");
}

TEST_F(EnvLineTest, ListenAcceptsOneTelnetCaller) {
    uint16_t port = freeLoopbackPort();
    setenv("TOLVAR_COM1", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    int client = -1;
    // comLine for a listening line returns only when a caller has connected, so the caller must
    // run in a thread of its own.
    std::thread caller([&] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Until comLine has opened the port, connect is refused; each try takes a new socket, and
        // the count keeps a failed listen from hanging the join.
        for (int tries = 0; tries < 200000; ++tries) {
            client = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
            close(client);
            client = -1;
            std::this_thread::yield();
        }
    });
    Line* line = comLine(1);
    caller.join();
    ASSERT_NE(line, nullptr) << lineProblem(1);
    ASSERT_GE(client, 0);
    char opening[21];
    ASSERT_EQ(recv(client, opening, sizeof opening, MSG_WAITALL), 21);
    // The s suffix keeps the zero byte at the end of the literal. WILL BINARY is the first command
    // of the offer.
    EXPECT_EQ(std::string(opening, 3), "\xFF\xFB\x00"s);
    // The offer had WILL ECHO in it, so this DO gets no reply; the exact four bytes read from the
    // client further down would show one. CR LF arrives as a single CR.
    ASSERT_EQ(write(client, "\xFF\xFD\x01\r\n", 5), 5);   // DO ECHO, then Enter
    line->waitInput(1000);
    uint8_t buffer[8];
    size_t n = line->receive(buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "\r");
    line->transmit(reinterpret_cast<const uint8_t*>("\xFFok"), 3);
    char got[4];
    ASSERT_EQ(recv(client, got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "\xFF\xFFok");
    close(client);
    line->waitInput(1000);
    n = line->receive(buffer, sizeof buffer);
    line->waitInput(1000);
    EXPECT_FALSE(line->carrier());
}

TEST_F(EnvLineTest, ListenOnABadAddressIsNamed) {
    // The address is from a range reserved for documentation, so no interface here should carry it
    // and the bind fails.
    setenv("TOLVAR_COM1", "listen:203.0.113.77:2323", 1);
    EXPECT_EQ(comLine(1), nullptr);
    EXPECT_NE(lineProblem(1).find("Cannot listen on 203.0.113.77:2323"), std::string::npos)
        << lineProblem(1);
}

// Which lines the door probes for the caller's charset: a terminal may
// answer on telnet and on a terminal descriptor; a bare socket or a forced
// charset gets no probe, and nothing is sent on them.
TEST_F(EnvLineTest, OnlyLinesWhereATerminalAnswersAreProbed) {
    struct Case {
        const char* what;
        bool terminal;        // the descriptor is a pseudo-terminal's side
        const char* filters;
        bool probed;
        CharsetFrom from;
    } cases[] = {
        {"bare socket", false, "", false, CharsetFrom::notAsked},
        {"telnet socket", false, "+telnet", true, CharsetFrom::notAsked},
        {"forced on a telnet socket", false, "+telnet+cp437", false, CharsetFrom::port},
        {"terminal descriptor", true, "", true, CharsetFrom::notAsked},
        {"forced on a terminal", true, "+utf8", false, CharsetFrom::port},
    };
    for (const Case& c : cases) {
        closeAllLines();
        int ours = -1, theirs = -1;
        if (c.terminal) {
            // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the
            // test process. The other side can be opened only after grantpt and unlockpt.
            ours = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(ours, 0);
            ASSERT_EQ(grantpt(ours), 0);
            ASSERT_EQ(unlockpt(ours), 0);
            theirs = open(ptsname(ours), O_RDWR | O_NOCTTY);
        } else {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            ours = sv[0];
            theirs = sv[1];
        }
        ASSERT_GE(theirs, 0);
        setenv("TOLVAR_COM1", ("fd:" + std::to_string(theirs) + c.filters).c_str(), 1);
        Line* line = comLine(1);
        ASSERT_NE(line, nullptr) << c.what << ": " << lineProblem(1);
        // A bare socket says notAsked just like the lines that are probed; only the return value
        // of startTerminalProbe tells them apart.
        EXPECT_EQ(line->terminal().charsetFrom, c.from) << c.what;
        EXPECT_EQ(line->startTerminalProbe(), c.probed) << c.what;
        closeAllLines();
        close(ours);
    }
}

TEST_F(EnvLineTest, TtyDeviceTakesLineSettingsAndCarriesBytes) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    setenv("TOLVAR_COM1", ("tty:" + device).c_str(), 1);
    Line* line = comLine(1);
    ASSERT_NE(line, nullptr) << lineProblem(1);
    EXPECT_TRUE(line->carrier());   // no modem lines: open is a carrier
    EXPECT_TRUE(line->clearToSend());
    line->applySettings(LineSettings{2400, 7, 'E', 2});
    // Terminal settings belong to the device, so a second descriptor on it shows what
    // applySettings did through the line's own.
    int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    // A pseudo-terminal keeps 8 bits without parity whatever it is told;
    // speed and stop bits show that the settings were applied.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // HUPCL would drop the modem lines at the last close, and ECHO would send the caller's own
    // bytes back to him.
    EXPECT_FALSE(t.c_cflag & HUPCL);
    EXPECT_FALSE(t.c_lflag & ECHO);
    close(slave);
    // The CR has to arrive as CR; a terminal in its usual mode would turn it into LF.
    ASSERT_EQ(write(master, "x\r", 2), 2);
    line->waitInput(1000);
    uint8_t buffer[8];
    size_t n = line->receive(buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "x\r");
    EXPECT_TRUE(line->transmit(reinterpret_cast<const uint8_t*>("\r\n"), 2));
    char got[2];
    ASSERT_EQ(read(master, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "\r\n");   // raw: no output translation
    closeAllLines();
    close(master);
}

// --- A caller who stops reading ------------------------------------------

// The caller's side of a line that nobody reads: a pair of pipes (stdio
// under a BBS), a pseudo-terminal handed over as fd:, a serial device, and
// a terminal's master side, which cannot be opened anew.
enum class StoppedKind { pipes, terminalFd, serialDevice, terminalMaster };

struct StoppedCase {
    const char* name;
    StoppedKind kind;
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

// Holds what both parameterised fixtures below share, without being a gtest fixture itself.
// openLine builds the line and the reader's side, signalWhileWaiting starts the guard thread and
// sendLots blocks in the send; shut undoes it all. An ASSERT in openLine leaves only that method,
// so line can still be null when shut runs, and deleting null is allowed.
class StoppedReaderBase {
protected:
    void openLine(StoppedKind kind) {
        installSignalHandlers();
        resetSignalState();
        switch (kind) {
        case StoppedKind::pipes: {
            int in[2], out[2];
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(out), 0);
            line = new DescriptorLine(in[0], out[1], true);
            // The line reads in[0] and writes out[1]; the test keeps the opposite ends, and what
            // the line sends comes out at out[0].
            fds = {in[1], out[0]};
            peer = out[0];
            break;
        }
        case StoppedKind::terminalMaster:
        case StoppedKind::terminalFd:
        case StoppedKind::serialDevice: {
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(grantpt(master), 0);
            ASSERT_EQ(unlockpt(master), 0);
            fds = {master};
            peer = master;
            std::string device = ptsname(master);
            if (kind == StoppedKind::terminalMaster) {
                int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
                ASSERT_GE(slave, 0);
                termios raw{};
                // In its usual mode a terminal hands over input only in whole lines, and the
                // test's bytes hold no newline; raw mode passes each byte on as it is.
                tcgetattr(slave, &raw);
                cfmakeraw(&raw);
                tcsetattr(slave, TCSANOW, &raw);
                // The master is now the line's descriptor, so the list is replaced and holds only
                // the slave.
                fds = {slave};
                peer = slave;
                line = new DescriptorLine(master, master, true);
            } else if (kind == StoppedKind::terminalFd) {
                int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
                ASSERT_GE(slave, 0);
                line = new DescriptorLine(slave, slave, true);
            } else {
                std::string problem;
                line = openLineFromSpec(parseLineSpec("tty:" + device), problem);
                ASSERT_NE(line, nullptr) << problem;
            }
            break;
        }
        }
    }
    void shut() {
        // The guard thread reads from peer and must be gone before the descriptors are closed. The
        // stall limit, the hold and the signal state are shared by the process and would change
        // later tests.
        if (freer.joinable()) freer.join();
        delete line;
        for (int fd : fds) close(fd);
        setLineWriteStallMs(30000);
        holdTermination(false);
        resetSignalState();
    }
    // Far more than any pipe or terminal buffer holds.
    bool sendLots() {
        std::string lots(8 << 20, 'x');
        return line->transmit(reinterpret_cast<const uint8_t*>(lots.data()), lots.size());
    }
    // Sends sig once the line has filled and the door waits; should the
    // send still be stuck seconds later, the caller reads it free so the
    // test ends (and fails on its time).
    void signalWhileWaiting(int sig) {
        freer = std::thread([this, sig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), sig);
            // About five seconds, longer than the 3000 ms the tests allow, so a send that only
            // this thread's reading set free fails its time check.
            for (int i = 0; i < 50 && !sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char buffer[65536];
            while (!sent && read(peer, buffer, sizeof buffer) > 0) {
            }
        });
    }
    uint64_t realMs() {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    Line* line = nullptr;
    std::vector<int> fds;
    int peer = -1;
    std::thread freer;
    // Set by the test and polled by the guard thread, hence atomic. A test sets it as soon as its
    // send has ended; if it did not, shut would be held up in its join.
    std::atomic<bool> sent{false};
};

class StoppedReader : public StoppedReaderBase, public ::testing::TestWithParam<StoppedCase> {
protected:
    void SetUp() override { openLine(GetParam().kind); }
    void TearDown() override { shut(); }
};

TEST_P(StoppedReader, TerminationEndsTheWaitWithItsCode) {
    signalWhileWaiting(SIGTERM);
    uint64_t start = realMs();
    int code = 0;
    try {
        sendLots();
    } catch (const ProcessEnd& end) {
        code = end.code;
    }
    sent = true;
    // 128 plus the number of SIGTERM, 15. code would still be 0 had sendLots returned instead of
    // throwing ProcessEnd.
    EXPECT_EQ(code, 143);
    EXPECT_LT(realMs() - start, 3000u);
}

// What ends the wait without ending the door: the stall limit, a hang-up,
// or a termination held back while the door closes itself (whose closing
// steps must not wait for a caller who reads nothing either).
enum class GiveUp { stallLimit, hangUp, heldTermination };

struct GiveUpCase {
    const char* name;
    GiveUp why;
};

void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

class StoppedReaderGivesUp : public StoppedReaderBase,
                             public ::testing::TestWithParam<std::tuple<StoppedCase, GiveUpCase>> {
protected:
    void SetUp() override { openLine(std::get<0>(GetParam()).kind); }
    void TearDown() override { shut(); }
};

TEST_P(StoppedReaderGivesUp, AtOnceAsALostCarrier) {
    const GiveUp why = std::get<1>(GetParam()).why;
    if (why == GiveUp::stallLimit) setLineWriteStallMs(100);
    if (why == GiveUp::heldTermination) {
        // The hold comes before the signal, so SIGTERM is noted without ending the send by an
        // exception; the send starts with it already pending.
        holdTermination(true);
        raise(SIGTERM);
    }
    signalWhileWaiting(why == GiveUp::hangUp ? SIGHUP : 0);   // 0: only the guard
    uint64_t start = realMs();
    EXPECT_FALSE(sendLots());
    sent = true;
    EXPECT_LT(realMs() - start, 3000u);
    EXPECT_FALSE(line->carrier());
}

TEST_P(StoppedReader, AReaderWhoComesBackGetsEveryByte) {
    std::string lots(1 << 20, '\0');
    // The letters a to w repeat every 23 bytes. As 4096 is no multiple of 23, a lost or doubled
    // buffer shifts the pattern by two letters and the comparison finds it.
    for (size_t i = 0; i < lots.size(); ++i) lots[i] = static_cast<char>('a' + i % 23);
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char buffer[4096];
        while (got.size() < lots.size()) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) break;
            ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(line->transmit(reinterpret_cast<const uint8_t*>(lots.data()), lots.size()));
    reader.join();
    EXPECT_TRUE(got == lots) << got.size() << " of " << lots.size() << " bytes";
    EXPECT_TRUE(line->carrier());
}

const auto stoppedLines = ::testing::Values(StoppedCase{"Pipes", StoppedKind::pipes},
                                            StoppedCase{"TerminalDescriptor", StoppedKind::terminalFd},
                                            StoppedCase{"SerialDevice", StoppedKind::serialDevice},
                                            StoppedCase{"TerminalMaster", StoppedKind::terminalMaster});

INSTANTIATE_TEST_SUITE_P(Lines, StoppedReader, stoppedLines,
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Lines, StoppedReaderGivesUp,
                         ::testing::Combine(stoppedLines,
                                            ::testing::Values(GiveUpCase{"StallLimit", GiveUp::stallLimit},
                                                              GiveUpCase{"HangUp", GiveUp::hangUp},
                                                              GiveUpCase{"HeldTermination", GiveUp::heldTermination})),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

}  // namespace
