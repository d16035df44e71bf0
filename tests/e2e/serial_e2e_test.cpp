// The door binary on a generated remote node, with the caller on a pair of
// pipes (stdio) and on a TCP connection (listen:), through the FOSSIL driver
// and through the UART driver. The caller must receive exactly the bytes the
// door produces in-process for the same board, with the driver's line ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/report.h"
#include "door/records.h"
#include "door/startup.h"
#include "door/state.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "support/loopback_port.h"
#include "line/line_filters.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"
#include "serial/uart_driver.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string makeBoard(const std::string& mode) {
    std::string dir = (fs::temp_directory_path() / ("zorva-serial-" + mode + "-" +
                                                    std::to_string(getpid()))).string();
    fs::remove_all(dir);
    std::string command = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir " + dir +
                          " --node 1 --users 40 --seed 11 --mode " + mode + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir;
}

// What the door sends its caller for this board, produced in-process with a
// scripted line (the caller presses a key a second into the pause prompt).
std::string inProcessStream(const std::string& board) {
    resetDoorState();
    installFakeClock();
    installScriptedKeyboard();
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    textMode3();
    ScriptedLine line;
    line.receiveAfter(1000, "x");
    installLine(1, &line);
    setenv("TOLVAR", board.c_str(), 1);
    const char* argv[] = {"zorvatop", "1", nullptr};
    int code = -1;
    try {
        uartReset();
        doorStartup(2, argv);
        runReport();
    } catch (const ProcessEnd& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 0);
    flushFossilOutput();
    flushUartOutput();
    installLine(1, nullptr);
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    clearIdleFlushHooks();
    uninstallScriptedKeyboard();
    uninstallFakeClock();
    unsetenv("TOLVAR");
    return line.sent;
}

struct DoorRun {
    pid_t pid = -1;
    int toDoor = -1;     // what the caller types
    int fromDoor = -1;   // what the caller sees
    std::string seen;
    std::string errorsPath;

    ~DoorRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (toDoor >= 0) close(toDoor);
        if (fromDoor >= 0 && fromDoor != toDoor) close(fromDoor);
        if (!errorsPath.empty()) fs::remove(errorsPath);
    }

    void start(const std::string& board, const std::string& comSetting, bool pipes) {
        errorsPath = board + ".err";
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes) {
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(out), 0);
        }
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (pipes) {
                dup2(in[0], 0);
                dup2(out[1], 1);
                close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            } else {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
            }
            int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("TOLVAR", board.c_str(), 1);
            setenv("TOLVAR_CONSOLE", "none", 1);
            setenv("TOLVAR_COM1", comSetting.c_str(), 1);
            execl(ZORVA_DOOR_BINARY, ZORVA_DOOR_BINARY, "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pipes) {
            close(in[0]);
            close(out[1]);
            toDoor = in[1];
            fromDoor = out[0];
        }
    }

    // False when the door ended without listening (another test took the
    // port between the look and the door's bind).
    bool connectTo(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                toDoor = fromDoor = s;
                return true;
            }
            close(s);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            poll(nullptr, 0, 5);   // the door is still starting up
        }
        return false;
    }

    // Reads until the stream holds needle and then stays quiet for quietMs.
    bool readUntil(const std::string& needle, int quietMs = 150, int totalMs = 10000) {
        auto until = Clock::now() + std::chrono::milliseconds(totalMs);
        bool found = false;
        while (Clock::now() < until) {
            pollfd p{fromDoor, POLLIN, 0};
            int ready = poll(&p, 1, found ? quietMs : 50);
            if (ready == 0 && found) return true;
            if (ready <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fromDoor, buffer, sizeof buffer);
            if (n <= 0) return found;
            seen.append(buffer, static_cast<size_t>(n));
            found = seen.find(needle) != std::string::npos;
        }
        return found;
    }

    void readToEnd(int totalMs = 10000) {
        auto until = Clock::now() + std::chrono::milliseconds(totalMs);
        while (Clock::now() < until) {
            pollfd p{fromDoor, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fromDoor, buffer, sizeof buffer);
            if (n <= 0) return;
            seen.append(buffer, static_cast<size_t>(n));
        }
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(toDoor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void hangUp() {
        if (toDoor == fromDoor) {
            close(toDoor);
        } else {
            close(toDoor);
            close(fromDoor);
        }
        toDoor = fromDoor = -1;
    }

    int wait(int totalMs = 15000) {
        auto until = Clock::now() + std::chrono::milliseconds(totalMs);
        while (Clock::now() < until) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

    std::string errors() const {
        std::ifstream f(errorsPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

// The caller's view of a telnet stream: the door's opening offer and its
// charset probe (which this caller never answers) removed and doubled IACs
// undone (the client would do both).
std::string telnetData(const std::string& stream) {
    TelnetFilter offered;
    std::string opening = telnetOffer(offered) + terminalProbeText();
    EXPECT_EQ(stream.substr(0, opening.size()), opening);
    std::string data;
    for (size_t i = opening.size(); i < stream.size(); ++i) {
        data.push_back(stream[i]);
        if (static_cast<uint8_t>(stream[i]) == 0xFF && i + 1 < stream.size()) ++i;
    }
    return data;
}

NodeStatusFields nodeStatus(const std::string& board) {
    NodeStatusFields node;
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name != "NODE.1") continue;
        std::ifstream f(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), nodeRecordSize);
        if (bytes.size() >= nodeRecordSize)
            decodeNodeStatus(reinterpret_cast<const uint8_t*>(bytes.data()), node);
        node.nodeActivity += "|found";
    }
    return node;
}

const char* const pausePrompt = "continue";

struct Route {
    const char* mode;     // generator mode, and so the driver
    bool tcp;
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.mode << (r.tcp ? " over TCP" : " on pipes"); }

class SerialEndToEnd : public ::testing::TestWithParam<Route> {
protected:
    void TearDown() override {
        if (!board.empty()) {
            fs::remove_all(board);
        }
    }
    void startDoor(DoorRun& run) {
        if (GetParam().tcp) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                uint16_t port = freeLoopbackPort();
                run.start(board, "listen:127.0.0.1:" + std::to_string(port), false);
                if (run.connectTo(port)) return;
            }
            FAIL() << "the door never listened: " << run.errors();
        } else {
            run.start(board, "stdio", true);
        }
    }
    std::string callerData(const DoorRun& run) {
        return GetParam().tcp ? telnetData(run.seen) : run.seen;
    }
    std::string board;
};

TEST_P(SerialEndToEnd, TheCallerGetsTheBulletinAndEndsItWithAKey) {
    board = makeBoard(GetParam().mode);
    std::string expected = inProcessStream(board);
    ASSERT_NE(expected.find(pausePrompt), std::string::npos);
    bool uart = std::string(GetParam().mode) == "uart";
    // The driver's line ends, and no other kind.
    std::string end = uart ? "\n\r" : "\r\n";
    std::string other = uart ? "\r\n" : "\n\r";
    size_t lines = 0;
    for (size_t at = expected.find(end); at != std::string::npos; at = expected.find(end, at + 2))
        ++lines;
    EXPECT_GE(lines, 22u);

    // The in-process run's clock is a test clock, so what follows the key
    // differs; everything up to the prompt must be the same bytes.
    size_t cut = expected.find(' ', expected.find(pausePrompt)) + 1;
    std::string bulletin = expected.substr(0, cut);

    DoorRun run;
    startDoor(run);
    ASSERT_TRUE(run.readUntil(pausePrompt)) << run.errors();
    // All of it reached the caller before the door waited for the key.
    EXPECT_EQ(callerData(run), bulletin);
    run.send("x");
    run.readToEnd();
    EXPECT_EQ(run.wait(), 0) << run.errors();
    std::string got = callerData(run);
    EXPECT_EQ(got.substr(0, cut), bulletin);
    EXPECT_EQ(got.substr(cut, 5), "\x1B[78D");   // the prompt is wiped after the key
    EXPECT_EQ(got.substr(0, 14), "\x1B[0;37;40m\x1B[2J");
    EXPECT_NE(got.find("\x1B[0;34;40m"), std::string::npos);
    EXPECT_EQ(got.find(other + "\x1B"), std::string::npos);
    EXPECT_EQ(run.errors().find("Lost carrier"), std::string::npos) << run.errors();
}

TEST_P(SerialEndToEnd, HangingUpBeforeTheKeyIsALostCarrier) {
    board = makeBoard(GetParam().mode);
    DoorRun run;
    startDoor(run);
    ASSERT_TRUE(run.readUntil(pausePrompt)) << run.errors();
    auto hungUpAt = Clock::now();
    run.hangUp();
    int code = run.wait();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hungUpAt);
    EXPECT_EQ(code, 0) << run.errors();
    EXPECT_NE(run.errors().find("Lost carrier"), std::string::npos) << run.errors();
    NodeStatusFields node = nodeStatus(board);
    EXPECT_NE(node.nodeActivity.find("|found"), std::string::npos);
    EXPECT_EQ(node.nodeStatus, 0);
    // Benchmarks measure the figure; this only catches a door that hangs on.
    EXPECT_LT(took.count(), 2000);
}

TEST_P(SerialEndToEnd, AMegabyteOfNoiseFromTheCallerEndsNormally) {
    board = makeBoard(GetParam().mode);
    DoorRun run;
    startDoor(run);
    ASSERT_TRUE(run.readUntil(pausePrompt)) << run.errors();
    std::string noise(1 << 20, '\0');
    uint32_t x = 0x9E3779B9u;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    // Sent while the door reads what it wants and ends; whatever it leaves
    // unread is refused once it has gone (a broken pipe, not a signal).
    signal(SIGPIPE, SIG_IGN);
    size_t sent = 0;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (sent < noise.size() && Clock::now() < until) {
        pollfd p{run.toDoor, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) break;
        ssize_t n = send(run.toDoor, noise.data() + sent, noise.size() - sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != ENOTSOCK) break;
        if (n < 0 && errno == ENOTSOCK) n = write(run.toDoor, noise.data() + sent, 4096);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN) break;
    }
    run.readToEnd(2000);
    EXPECT_EQ(run.wait(), 0) << run.errors();
}

// A telnet client that takes the door's echo and then turns it off, and
// asks for an option the door does not do: one answer each, no more.
TEST(TelnetCallerEndToEnd, TheDoorAnswersEachChangeOnce) {
    const std::string board = makeBoard("fossil");
    DoorRun run;
    bool listening = false;
    for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
        uint16_t port = freeLoopbackPort();
        run.start(board, "listen:127.0.0.1:" + std::to_string(port), false);
        listening = run.connectTo(port);
    }
    ASSERT_TRUE(listening) << run.errors();
    ASSERT_TRUE(run.readUntil(pausePrompt)) << run.errors();
    const std::string doEcho = "\xFF\xFD\x01", dontEcho = "\xFF\xFE\x01", doType = "\xFF\xFD\x18";
    run.send(doEcho + dontEcho + dontEcho + doType + doEcho);
    run.readUntil("\xFF\xFB\x01", 150, 2000);
    run.send("x");
    run.readToEnd();
    EXPECT_EQ(run.wait(), 0) << run.errors();
    TelnetFilter offered;
    const std::string afterOffer = run.seen.substr(telnetOffer(offered).size());
    const auto count = [&](const std::string& command) {
        size_t n = 0;
        for (size_t at = afterOffer.find(command); at != std::string::npos; at = afterOffer.find(command, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\xFF\xFC\x01"), 1u);   // WONT ECHO, once
    EXPECT_EQ(count("\xFF\xFC\x18"), 1u);   // WONT terminal type
    EXPECT_EQ(count("\xFF\xFB\x01"), 1u);   // WILL ECHO when asked again
    fs::remove_all(board);
}

INSTANTIATE_TEST_SUITE_P(Routes, SerialEndToEnd,
                         ::testing::Values(Route{"fossil", false}, Route{"uart", false},
                                           Route{"fossil", true}, Route{"uart", true}),
                         [](const ::testing::TestParamInfo<Route>& param) {
                             return std::string(param.param.mode) + (param.param.tcp ? "Tcp" : "Pipes");
                         });

}  // namespace
