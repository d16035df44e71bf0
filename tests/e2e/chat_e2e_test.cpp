// The line chat on the demo board: the caller on a TCP connection, the sysop
// in a real terminal (tmux). The sysop presses F1, both type, the sysop ends
// the chat with Escape.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_port.h"
#include "support/shell_command.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ChatInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (runCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        char dir[] = "/tmp/zorva-chat-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        board_ = std::string(dir) + "/board";
        socket_ = std::string(dir) + "/tmux.sock";   // the test's own terminal server
        const std::string make = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir " + board_ +
                                 " --node 1 --users 40 --seed 3 --mode telnet >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override {
        if (caller_ >= 0) close(caller_);
        if (!socket_.empty()) runCommand(tmux("kill-server") + " 2>/dev/null");
        if (!board_.empty()) runCommand("rm -rf " + board_.substr(0, board_.rfind('/')));
    }
    std::string tmux(const std::string& args) const { return "tmux -S " + socket_ + " -f /dev/null " + args; }
    std::string pane() const { return runCommand(tmux("capture-pane -p -t door")); }
    void sysopKeys(const std::string& keys) const { runCommand(tmux("send-keys -t door " + keys)); }

    // The door on a loopback port found free a moment before: another
    // program may take it meanwhile, and then the door ends at once, so a
    // new port is tried in the same pane (the terminal server stays up).
    void startDoor() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t port = freeLoopbackPort();
            const std::string script = "env TOLVAR=" + board_ + " TOLVAR_CONSOLE=tty TOLVAR_COM1=listen:127.0.0.1:" +
                                       std::to_string(port) + " " + ZORVA_DOOR_BINARY + " 1; echo EXIT=\\$?; sleep 60";
            const std::string start = attempt == 0 ? tmux("new-session -d -s door -x 80 -y 25 ")
                                                   : tmux("respawn-pane -k -t door ");
            ASSERT_EQ(std::system((start + "\"" + script + "\"").c_str()), 0);
            if (connectTo(port)) return;
        }
        FAIL() << "the door never listened: " << pane();
    }
    // False once the door has ended without taking a caller, or after ten
    // seconds.
    bool connectTo(uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 200; ++attempt) {
            caller_ = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(caller_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
            close(caller_);
            caller_ = -1;
            if (pane().find("EXIT=") != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Reads what the caller receives until the stream holds the text.
    bool callerWaitsFor(const std::string& text, int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (stream_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            pollfd p{caller_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(caller_, buffer, sizeof buffer);
            if (n <= 0) return stream_.find(text) != std::string::npos;
            stream_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    bool paneShows(const std::string& text, int seconds) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void callerTypes(const std::string& text) const {
        ASSERT_EQ(write(caller_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    static void waitForTheStartOfASecond() {
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            const long ms = now.tv_nsec / 1000000;
            if (ms >= 20 && ms < 100) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? 20 - ms : 1020 - ms));
        }
    }
    // Each typed character as the chat sends it: the side's colour, then it.
    static std::string coloured(const std::string& sgr, const std::string& text) {
        std::string out;
        for (char c : text) out += sgr + c;
        return out;
    }

    std::string socket_, board_, stream_;
    int caller_ = -1;
};

TEST_F(ChatInTmux, SysopAndCallerTypeInALineChat) {
    startDoor();
    ASSERT_TRUE(callerWaitsFor("Press any key", 20)) << pane();

    sysopKeys("F1");
    ASSERT_TRUE(callerWaitsFor("chat with you", 10)) << pane();
    callerTypes("hello\r");
    ASSERT_TRUE(paneShows("hello", 10)) << pane();
    // A lone Escape, then a line typed a moment later (well past the
    // Escape's pause): its first letter is the caller's, not an Alt key.
    // The Escape goes just after a second begins and the line 400 ms later,
    // before the door's once-a-second wake-up could have settled it.
    waitForTheStartOfASecond();
    callerTypes("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    callerTypes("Every letter\r");
    EXPECT_TRUE(paneShows("Every letter", 10)) << pane();
    sysopKeys("-l 'hi there'");
    sysopKeys("Enter");
    // The demo board's colours: entry 10 @X0E for the sysop, 11 @X0B for the caller.
    const std::string sysop = "\x1b[1;33;40m", caller = "\x1b[1;36;40m";
    ASSERT_TRUE(callerWaitsFor(coloured(sysop, "hi there"), 10)) << stream_;
    EXPECT_NE(stream_.find(coloured(caller, "hello") + "\r\n"), std::string::npos) << stream_;
    EXPECT_TRUE(paneShows("hi there", 5)) << pane();

    // The node shows the chat while it runs.
    const std::string node = fileText(board_ + "/DATA/NODE.1");
    ASSERT_EQ(node.size(), 106u);
    EXPECT_EQ(static_cast<uint8_t>(node[71]), 17);

    sysopKeys("Escape");
    ASSERT_TRUE(callerWaitsFor("Chat ended", 10)) << stream_;
    ASSERT_TRUE(paneShows("EXIT=0", 10)) << pane();
    const std::string log = fileText(board_ + "/LOG/LOG1.TXT");
    const size_t started = log.find("  Sysop started linechat.\r\n");
    const size_t ended = log.find("  Sysop ended linechat.\r\n");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_LT(started, ended);
}

}  // namespace
