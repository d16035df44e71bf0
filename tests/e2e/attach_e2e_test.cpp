// Sysop attach end to end: a headless node with its caller on a socket, the
// attach client in a real terminal (tmux), `who`, other users, killed nodes
// and a viewer that never reads.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attach/attach_frame.h"
#include "e2e/fault_harness_helpers.h"
#include "support/run_program.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Each typed character as the chat sends it: the side's colour, then it.
std::string coloured(const std::string& sgr, const std::string& text) {
    std::string out;
    for (char c : text) out += sgr + c;
    return out;
}
// The demo board's chat colours: entry 10 @X0E for the sysop, 11 @X0B for the caller.
const std::string sysopColour = "\x1b[1;33;40m";

class AttachE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (runCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        tmuxSocket_ = tmuxFolder_.path + "/tmux.sock";   // the test's own terminal server
    }
    void TearDown() override {
        if (!tmuxSocket_.empty()) runCommand(tmux("kill-server") + " 2>/dev/null");
        door_.reset();
    }

    void startNode() {
        DoorOptions options;
        options.env = {{"TOLVAR_ATTACH", attachDir_}};
        door_ = std::make_unique<DoorProcess>(board_, options);
        ASSERT_TRUE(door_->waitForCaller("Press any key")) << door_->caller;
        ASSERT_TRUE(exists(socketPath_));
    }
    std::string env() const { return "env TOLVAR=" + board_.dir + " TOLVAR_ATTACH=" + attachDir_ + " "; }
    std::string tmux(const std::string& args) const { return "tmux -S " + tmuxSocket_ + " -f /dev/null " + args; }
    void startViewer(const std::string& args) {
        const std::string script = env() + ZORVA_DOOR_BINARY + " attach " + args + "; echo CLIENT=\\$?; sleep 60";
        ASSERT_EQ(std::system((tmux("new-session -d -s v -x 80 -y 27 ") + "\"" + script + "\"").c_str()), 0);
    }
    std::string pane() const { return runCommand(tmux("capture-pane -p -t v")); }
    bool paneShows(const std::string& text, int ms = 10000) const {
        return eventually([&] { return pane().find(text) != std::string::npos; }, ms);
    }
    void viewerKeys(const std::string& keys) const { runCommand(tmux("send-keys -t v " + keys)); }
    std::string who(const std::string& args = "") const {
        return runCommand(env() + ZORVA_DOOR_BINARY + " who " + args + " 2>&1");
    }

    FaultBoard board_;
    std::unique_ptr<DoorProcess> door_;
    TempFolder attachFolder_{"zorva-attach"};
    const std::string attachDir_ = attachFolder_.path;
    const std::string socketPath_ = attachDir_ + "/node1.sock";
    TempFolder tmuxFolder_{"zorva-attach-tmux"};
    std::string tmuxSocket_;
};

TEST_F(AttachE2E, ViewerSeesTheScreenAndChatsWithTheCaller) {
    startNode();
    startViewer("1");
    // The whole screen on joining: the status line and the bulletin.
    ASSERT_TRUE(paneShows("User:")) << pane();
    EXPECT_TRUE(paneShows("Top Uploaders")) << pane();
    EXPECT_TRUE(paneShows("Press any key")) << pane();
    const std::string list = who();
    ASSERT_NE(list.find("prompt"), std::string::npos) << list;
    // The columns line up under their headings whatever the line's text.
    const std::string heading = list.substr(0, list.find('\n'));
    const std::string row = list.substr(list.find('\n') + 1);
    EXPECT_EQ(heading.find("DOING"), row.find("prompt")) << list;

    viewerKeys("F1");
    ASSERT_TRUE(door_->waitForCaller("chat with you")) << door_->caller;
    EXPECT_NE(who("--json").find("\"doing\":\"line chat\",\"viewers\":1"), std::string::npos) << who("--json");
    viewerKeys("-l 'hi there'");
    ASSERT_TRUE(door_->waitForCaller(coloured(sysopColour, "hi there"))) << door_->caller;
    door_->sendCaller("hello\r");
    EXPECT_TRUE(paneShows("hello")) << pane();
    viewerKeys("Escape");
    ASSERT_TRUE(door_->waitForCaller("Chat ended")) << door_->caller;
    // The viewer ends with the node and says how.
    EXPECT_EQ(door_->wait(), 0);
    EXPECT_TRUE(paneShows("node 1 ended: Normal exit, exit code 0")) << pane();
    EXPECT_TRUE(paneShows("CLIENT=0")) << pane();
    EXPECT_FALSE(exists(socketPath_));
}

TEST_F(AttachE2E, AltHFromAViewerHangsUp) {
    startNode();
    startViewer("1");
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    viewerKeys("M-h");
    EXPECT_EQ(door_->wait(), 0);
    EXPECT_TRUE(paneShows("node 1 ended: Sysop hangup., exit code 0")) << pane();
    EXPECT_TRUE(paneShows("CLIENT=0")) << pane();
}

TEST_F(AttachE2E, ReadOnlyKeysDoNothingAndCtrlBracketDetaches) {
    startNode();
    startViewer("--read-only 1");
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    viewerKeys("F1");
    viewerKeys("M-h");
    EXPECT_FALSE(door_->waitForCaller("chat with you", 1500)) << door_->caller;
    viewerKeys("C-]");
    EXPECT_TRUE(paneShows("Detached from node 1")) << pane();
    EXPECT_TRUE(paneShows("CLIENT=0")) << pane();
    // The node goes on: it lists with no viewer and still takes the caller's key.
    EXPECT_TRUE(eventually([&] { return who().find("prompt     0") != std::string::npos; }, 5000)) << who();
    door_->sendCaller(" ");
    EXPECT_EQ(door_->wait(), 0);
}

TEST_F(AttachE2E, AHeadlessLocalSessionIsAnsweredFromAViewer) {
    FaultBoard local({"--mode", "local"});
    DoorOptions options;
    options.env = {{"TOLVAR_ATTACH", attachDir_}};
    DoorProcess node(local, options);
    ASSERT_TRUE(eventually([&] { return exists(socketPath_); }, 10000));
    const std::string script = "env TOLVAR=" + local.dir + " TOLVAR_ATTACH=" + attachDir_ + " " + ZORVA_DOOR_BINARY +
                               " attach 1; echo CLIENT=\\$?; sleep 60";
    ASSERT_EQ(std::system((tmux("new-session -d -s v -x 80 -y 27 ") + "\"" + script + "\"").c_str()), 0);
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    viewerKeys("Enter");
    EXPECT_EQ(node.wait(), 0);
    EXPECT_TRUE(paneShows("node 1 ended: Normal exit, exit code 0")) << pane();
    EXPECT_NE(node.errors().find("only an attached viewer"), std::string::npos) << node.errors();
}

TEST_F(AttachE2E, AnotherUserIsRefused) {
    if (geteuid() != 0 || runCommand("command -v setpriv").empty()) GTEST_SKIP() << "needs root and setpriv";
    startNode();
    // Open the way to the socket, so only the node's own check stands.
    chmod(attachDir_.c_str(), 0755);
    chmod(socketPath_.c_str(), 0666);
    ProgramRun run;
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", ZORVA_DOOR_BINARY, "attach", "1"};
    run.setEnv = {{"TOLVAR", board_.dir}, {"TOLVAR_ATTACH", attachDir_}};
    const ProgramResult result = runProgram("/usr/bin/setpriv", run);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("uid 65534 may not attach to node 1"), std::string::npos) << result.err;
    // The node's own user still gets in.
    startViewer("1");
    EXPECT_TRUE(paneShows("Press any key")) << pane();
}

TEST_F(AttachE2E, AKilledNodesSocketIsFoundStale) {
    startNode();
    ::kill(door_->pid(), SIGKILL);
    door_->wait();
    ASSERT_TRUE(exists(socketPath_));
    // A new node on the same number takes the place of the dead one.
    startNode();
    EXPECT_NE(who().find("prompt"), std::string::npos) << who();
    ::kill(door_->pid(), SIGKILL);
    door_->wait();
    // who skips and removes what nobody answers on; attach says so.
    EXPECT_NE(who().find("No node of this board is running."), std::string::npos) << who();
    EXPECT_FALSE(exists(socketPath_));
    const std::string attach = runCommand(env() + ZORVA_DOOR_BINARY + " attach 1 2>&1; echo CLIENT=$?");
    EXPECT_NE(attach.find("node 1 is not running"), std::string::npos) << attach;
    EXPECT_NE(attach.find("CLIENT=1"), std::string::npos) << attach;
}

TEST_F(AttachE2E, TheEndOfANodeReachesEveryViewerAndSignalsRemoveTheSocket) {
    startNode();
    startViewer("1");
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    door_->signal(SIGTERM);
    EXPECT_EQ(door_->wait(), 143);
    EXPECT_TRUE(paneShows("exit code 143")) << pane();
    EXPECT_FALSE(exists(socketPath_));
    // The socket goes, the folder the node was given stays.
    EXPECT_TRUE(exists(attachDir_));
    // A signal with no end of the door's own (SIGQUIT) still takes the socket away.
    startNode();
    door_->signal(SIGQUIT);
    door_->wait();
    EXPECT_FALSE(exists(socketPath_));
}

// A viewer in control that sends F1 and then never reads.
int stuckViewer(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    std::string out;
    appendFrame(out, frame::hello, "zorva-attach 1 mode=control rows=27 cols=80");
    appendFrame(out, frame::keys, "\x1bOP");
    (void)!write(fd, out.data(), out.size());
    return fd;
}

void sendResize(int fd, int rows) {
    std::string out;
    appendFrame(out, frame::resize, "rows=" + std::to_string(rows) + " cols=80");
    (void)!write(fd, out.data(), out.size());
}

TEST_F(AttachE2E, AViewerThatNeverReadsCostsTheCallerNothing) {
    startNode();
    const int viewer = stuckViewer(socketPath_);
    ASSERT_GE(viewer, 0);
    ASSERT_TRUE(door_->waitForCaller("chat with you")) << door_->caller;
    const long before = residentKb(door_->pid());
    // The caller floods the chat while the viewer asks for whole screens it
    // never reads; every character still comes back to the caller, each in
    // the caller's colour (ten bytes) and itself.
    const std::string line(70, 'x');
    for (int i = 0; i < 400; ++i) {
        sendResize(viewer, 27 + i % 2);
        const size_t seen = door_->caller.size();
        door_->sendCaller(line + "\r");
        ASSERT_TRUE(door_->waitForCallerBytes(seen + line.size() * 11, 5000)) << "line " << i;
    }
    const long after = residentKb(door_->pid());
    // The sanitizers' own bookkeeping grows with every allocation.
    if (!sanitized) {
        EXPECT_LT(after - before, 1024) << before << " kB before, " << after << " kB after";
    }
    door_->sendCaller("the last line\r");
    // Once the viewer reads again it catches up with the screen as it is.
    FrameReader reader;
    std::string picture;
    const bool caughtUp = eventually([&] {
        door_->waitForCallerBytes(door_->caller.size() + 1, 10);
        char buffer[65536];
        pollfd p{viewer, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(viewer, buffer, sizeof buffer);
            if (n <= 0) return false;
            frameReaderFeed(reader, buffer, static_cast<size_t>(n));
        }
        Frame f;
        while (frameReaderTake(reader, f) == FrameStatus::ready) {
            if (f.type == frame::screen) picture.clear();
            picture += f.payload;
        }
        return picture.find("the last line") != std::string::npos;
    }, 10000);
    EXPECT_TRUE(caughtUp);
    EXPECT_NE(reader.broken, true);
    close(viewer);
}

// The node's log names every viewer that came and went, and what it could do.
TEST_F(AttachE2E, EveryViewerIsInTheNodesLog) {
    startNode();
    startViewer("--read-only 1");
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    viewerKeys("C-]");
    ASSERT_TRUE(paneShows("Detached from node 1")) << pane();
    // A killed server lingers on its socket for a moment; a client started on
    // it then meets "server exited unexpectedly". The second viewer gets a
    // terminal server of its own.
    runCommand(tmux("kill-server"));
    tmuxSocket_ = tmuxFolder_.path + "/tmux-again.sock";
    startViewer("1");
    ASSERT_TRUE(paneShows("Press any key")) << pane();
    viewerKeys("M-h");
    EXPECT_EQ(door_->wait(), 0);
    std::ifstream file(board_.path("LOG/LOG1.TXT"));
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string self = geteuid() == 0 ? "root (uid 0)" : "uid " + std::to_string(geteuid());
    size_t at = 0;
    for (const std::string& line : {"Viewer joined: " + self + ", read-only.", "Viewer left: " + self + ", read-only.",
                                   "Viewer joined: " + self + ", control.", "Viewer left: " + self + ", control."}) {
        at = log.find(line + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
    }
}

// A socket someone else put up where the sysop's tools look (a shared
// group folder) gets no keys: the viewer looks at who serves it first.
TEST_F(AttachE2E, AViewerRefusesANodeRunBySomeoneElse) {
    if (geteuid() != 0 || !canDropRootRights()) GTEST_SKIP() << "needs root and a way to drop its rights";
    (void)!chown(attachDir_.c_str(), unprivilegedId, unprivilegedId);
    chmod(attachDir_.c_str(), 0750);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t fake = fork();
    if (fake == 0) {
        // A stranger's node: listens, greets any viewer and keeps what it is sent.
        if (!dropRootRights()) _exit(1);
        signal(SIGPIPE, SIG_IGN);   // viewers that refuse it hang up at once
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socketPath_.copy(address.sun_path, socketPath_.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) _exit(1);
        (void)!write(ready[1], "L", 1);
        std::string welcome;
        appendFrame(welcome, frame::welcome, "zorva-attach 1 node=1 rows=25 cols=80");
        for (;;) {
            const int viewer = accept(fd, nullptr, nullptr);
            (void)!write(viewer, welcome.data(), welcome.size());
            close(viewer);
        }
    }
    close(ready[1]);
    char listening = 0;
    ASSERT_EQ(read(ready[0], &listening, 1), 1);
    close(ready[0]);
    const std::string env = "env TOLVAR=" + board_.dir + " TOLVAR_ATTACH=" + attachDir_ + " TOLVAR_ATTACH_GROUP=" +
                            std::to_string(unprivilegedId) + " ";
    const std::string attach = runCommand(env + ZORVA_DOOR_BINARY + " attach 1 </dev/null 2>&1; echo CLIENT=$?");
    const std::string list = runCommand(env + ZORVA_DOOR_BINARY + " who 2>&1");
    // The board's own user may serve it: then the viewer goes on (and finds
    // no terminal here).
    (void)!chown(board_.path("CONFIG.1").c_str(), unprivilegedId, unprivilegedId);
    const std::string boardsUser = runCommand(env + ZORVA_DOOR_BINARY + " attach 1 </dev/null 2>&1");
    kill(fake, SIGKILL);
    waitpid(fake, nullptr, 0);
    EXPECT_NE(attach.find("node 1's socket is served by nobody (uid 65534), not by you"), std::string::npos) << attach;
    EXPECT_NE(attach.find("CLIENT=1"), std::string::npos) << attach;
    EXPECT_NE(list.find("(not trusted: node 1's socket is served by nobody"), std::string::npos) << list;
    EXPECT_NE(boardsUser.find("attach needs a terminal"), std::string::npos) << boardsUser;
}

// Viewers that send the start of frames far over what a viewer may send,
// and more viewers than a node takes, cost it a few hundred KiB at most and
// the caller nothing.
TEST_F(AttachE2E, AFloodOfViewersCostsTheNodeLittle) {
    startNode();
    const long before = residentKb(door_->pid());
    std::string bytes;
    appendFrame(bytes, frame::hello, "zorva-attach 1 mode=read-only rows=25 cols=80");
    bytes += std::string("k\x00\x00\x10\x00", 5) + std::string(60000, 'x');   // a 1 MiB frame begun
    std::vector<int> fds;
    for (int i = 0; i < 300; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socketPath_.copy(address.sun_path, socketPath_.size());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);   // the queue of joins was full
            continue;
        }
        (void)!write(fd, bytes.data(), bytes.size());
        fds.push_back(fd);
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Every one of them is closed by the node at once (a reset, as it leaves
    // what they sent unread, or an end after a refusal).
    std::vector<bool> closed(fds.size(), false);
    EXPECT_TRUE(eventually([&] {
        for (size_t i = 0; i < fds.size(); ++i) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fds[i], buffer, sizeof buffer)) > 0) {}
            if (n == 0 || (n < 0 && errno == ECONNRESET)) closed[i] = true;
        }
        return std::find(closed.begin(), closed.end(), false) == closed.end();
    }, 2000));
    const long after = residentKb(door_->pid());
    if (!sanitized) {
        EXPECT_LT(after - before, 512) << before << " kB before, " << after << " kB after";
    }
    for (int fd : fds) close(fd);
    door_->sendCaller(" ");
    EXPECT_EQ(door_->wait(), 0);
}


// A command line that names no node, or too many words, is a usage error (2).
TEST(AttachCommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"attach"}, "usage: zorvatop attach [--read-only] <node>"},
        {{"attach", "--read-only"}, "usage: zorvatop attach [--read-only] <node>"},
        {{"attach", "1", "2"}, "usage: zorvatop attach [--read-only] <node>"},
        {{"attach", "226"}, "node number expected, 1-225 (got \"226\")"},
        {{"who", "1"}, "usage: zorvatop who [--json]"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.args = c.args;
        const ProgramResult result = runProgram(ZORVA_DOOR_BINARY, run);
        EXPECT_EQ(result.exitCode, 2) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

}  // namespace
