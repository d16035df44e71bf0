// The node's side of the attach protocol. The viewers hang on the console
// and the keyboard: a console wrapped around the installed one renders for
// every viewer after it refreshes, a keyboard wrapped around the installed
// one takes keys from the local terminal and from viewers in control.
#include "attach/attach_node.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "attach/attach_frame.h"
#include "attach/attach_query.h"
#include "attach/attach_queue.h"
#include "console/console.h"
#include "console/console_tty.h"
#include "keys/key_decoder.h"
#include "console/terminal.h"
#include "host/idle.h"
#include "host/process.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"

namespace {

constexpr unsigned long long renderPacingMs = 20;
constexpr size_t readPerServiceLimit = 64 * 1024;
constexpr size_t keyQueueLimit = 4096;
constexpr int acceptsPerService = 16;
constexpr int listenBacklog = 16;
constexpr int endFlushMs = 200;
constexpr int viewerSizeLimit = 1000;
constexpr int viewerSocketBuffer = 32 * 1024;
constexpr int defaultHelloTimeoutMs = 10000;

enum class Stage { hello, watching };

struct Viewer {
    int fd = -1;
    Stage stage = Stage::hello;
    bool control = false;
    FrameReader in;
    ViewerQueue out;
    TtyFrame frame;
    KeyDecoder keys;
    uint32_t lastChanges = 0;
    uint32_t tonesSeen = 0;
    bool owesScreen = true;
    unsigned long long acceptedMs = 0;
};

struct AttachNode {
    bool allowed = false;
    int listenFd = -1;
    int node = 0;
    std::string path;
    AttachPlace place;
    AttachInfoSource infoSource = nullptr;
    std::string ending;
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::string keyQueue;              // PC key bytes from viewers, pairs whole
    unsigned long long lastRenderMs = 0;
    int helloTimeoutMs = defaultHelloTimeoutMs;
    Console* innerConsole = nullptr;
    Keyboard* innerKeyboard = nullptr;
};

AttachNode attach;

bool anyControlViewer() {
    return std::any_of(attach.viewers.begin(), attach.viewers.end(),
                       [](const auto& v) { return v->stage == Stage::watching && v->control; });
}

void settleViewerKeys(unsigned long long now) {
    for (auto& v : attach.viewers) {
        keyDecoderSettle(v->keys, now);
        while (keyDecoderHasKey(v->keys)) {
            // An extended key's scan code goes with its 0 lead, or neither goes.
            std::string key(1, static_cast<char>(keyDecoderTake(v->keys)));
            if (key[0] == 0 && keyDecoderHasKey(v->keys)) key += static_cast<char>(keyDecoderTake(v->keys));
            if (attach.keyQueue.size() + key.size() <= keyQueueLimit) attach.keyQueue += key;
        }
    }
}

void serviceViewers(bool force);

// The installed keyboard and the viewers in control, as one keyboard: an
// extended key's two bytes always come from the same source.
class AttachKeyboard : public Keyboard {
public:
    bool keyWaiting() override {
        if (scanFromInner_) return true;
        if (takeQueued()) return true;
        return attach.innerKeyboard->keyWaiting();
    }

    uint8_t readKey() override {
        if (scanFromInner_) {
            scanFromInner_ = false;
            return attach.innerKeyboard->readKey();
        }
        for (;;) {
            if (takeQueued()) {
                const uint8_t key = static_cast<uint8_t>(attach.keyQueue.front());
                attach.keyQueue.erase(0, 1);
                return key;
            }
            if (attach.innerKeyboard->keyWaiting()) {
                const uint8_t key = attach.innerKeyboard->readKey();
                scanFromInner_ = key == 0;
                return key;
            }
            // No key can come: no terminal and no viewer in control.
            if (attach.innerKeyboard->pollDescriptor() < 0 && !anyControlViewer())
                return attach.innerKeyboard->readKey();
            idleWait();
        }
    }

    std::string readLine(size_t maxLength) override { return readEditedLine(*this, maxLength); }
    int pollDescriptor() override { return attach.innerKeyboard->pollDescriptor(); }
    bool terminalGone() override { return attach.innerKeyboard->terminalGone(); }

    int msUntilSettled() override {
        int soonest = attach.innerKeyboard->msUntilSettled();
        const unsigned long long now = consoleClockMs();
        for (auto& v : attach.viewers) {
            const int ms = keyDecoderMsUntilSettled(v->keys, now);
            if (ms >= 0 && (soonest < 0 || ms < soonest)) soonest = ms;
        }
        return soonest;
    }

private:
    bool takeQueued() {
        settleViewerKeys(consoleClockMs());
        return !attach.keyQueue.empty();
    }
    bool scanFromInner_ = false;
};

class AttachConsole : public Console {
public:
    void refresh(bool force) override {
        attach.innerConsole->refresh(force);
        serviceViewers(force);
    }
    void restore() override { attach.innerConsole->restore(); }
    void close() override { attach.innerConsole->close(); }
    // The console beneath decides where a note goes: the tty console keeps
    // it for the normal screen when standard error is its terminal.
    void note(const std::string& text) override { attach.innerConsole->note(text); }
    int inputDescriptor() override { return attach.innerConsole->inputDescriptor(); }
};

AttachKeyboard attachKeyboard;
AttachConsole attachConsole;

bool viewerKeysPending() {
    return !attach.keyQueue.empty();
}

int watchingCount() {
    return static_cast<int>(std::count_if(attach.viewers.begin(), attach.viewers.end(),
                                           [](const auto& v) { return v->stage == Stage::watching; }));
}

std::string infoText() {
    std::string text = "node=" + std::to_string(attach.node) + "\n";
    if (attach.infoSource) text += attach.infoSource();
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "viewers=" + std::to_string(watchingCount());
    return text;
}

void sendNow(Viewer& v, char type, const std::string& payload) {
    std::string bytes;
    appendFrame(bytes, type, payload);
    queuePushAlways(v.out, bytes);
}

// Writes what the socket takes now; false when the viewer is gone.
bool writeQueued(Viewer& v) {
    while (!queueEmpty(v.out)) {
        const ssize_t n = send(v.fd, v.out.bytes.data(), v.out.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            queueSent(v.out, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    watchWritable(v.fd, !queueEmpty(v.out));
    return true;
}

void refuse(int fd, const std::string& why) {
    std::string bytes;
    appendFrame(bytes, frame::refused, why);
    (void)!send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
}

// The refusal goes out as far as the socket takes it; the viewer is then closed.
bool refuseViewer(Viewer& v, const std::string& why) {
    sendNow(v, frame::refused, why);
    writeQueued(v);
    return false;
}

PeerCredentials peerOf(int fd) {
    PeerCredentials peer;
    ucred cred {};
    socklen_t size = sizeof cred;
    peer.uid = static_cast<unsigned>(-1);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
        peer.known = true;
        peer.uid = cred.uid;
        peer.gid = cred.gid;
    }
#ifdef SO_PEERGROUPS
    if (attach.place.grouped) {
        gid_t groups[256];
        socklen_t bytes = sizeof groups;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &bytes) == 0)
            for (socklen_t i = 0; i < bytes / sizeof(gid_t); ++i) peer.groups.push_back(groups[i]);
    }
#endif
    return peer;
}

// Stamped with the service's own time: a clock read of its own could be a
// tick ahead of it, and the hello timeout, subtracting unsigned, would take
// the viewer for one that has waited for ages and close it at once.
void acceptViewers(unsigned long long now) {
    for (int i = 0; i < acceptsPerService; ++i) {
        const int fd = accept4(attach.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const PeerCredentials peer = peerOf(fd);
        if (!peerMayAttach(peer, geteuid(), attach.place)) {
            refuse(fd, "zorvatop: uid " + std::to_string(peer.uid) + " may not attach to node " +
                           std::to_string(attach.node));
            continue;
        }
        // The kernel's share of a viewer that stops reading stays small too.
        int buffer = viewerSocketBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        auto v = std::make_unique<Viewer>();
        v->fd = fd;
        v->tonesSeen = speakerToneCount();
        v->acceptedMs = now;
        watchDescriptor(fd);
        attach.viewers.push_back(std::move(v));
    }
}

// False when the viewer is to be closed.
bool takeHello(Viewer& v, const Frame& f) {
    const std::string& text = f.payload;
    const std::string head = std::string(attachGreeting) + " ";
    if (f.type != frame::hello || text.compare(0, head.size(), head) != 0)
        return refuseViewer(v, "zorvatop: not an attach hello");
    const long version = std::strtol(text.c_str() + head.size(), nullptr, 10);
    const std::string mode = frameField(text, "mode");
    if (version != attachProtocolVersion)
        return refuseViewer(v, "zorvatop: attach protocol " + std::to_string(version) +
                                   " not spoken here (this node speaks " + std::to_string(attachProtocolVersion) + ")");
    if (mode == "query") {
        sendNow(v, frame::info, infoText());
        writeQueued(v);
        return false;
    }
    if (mode != "control" && mode != "read-only") return refuseViewer(v, "zorvatop: unknown attach mode " + mode);
    v.control = mode == "control";
    v.stage = Stage::watching;
    v.frame.termRows = static_cast<int>(std::clamp(frameNumber(text, "rows", 25), 1L, long{viewerSizeLimit}));
    v.frame.termColumns = static_cast<int>(std::clamp(frameNumber(text, "cols", 80), 1L, long{viewerSizeLimit}));
    v.frame.bellsSeen = textScreen().bells;
    sendNow(v, frame::welcome, std::string(attachGreeting) + " " + std::to_string(attachProtocolVersion) +
                                   " node=" + std::to_string(attach.node) + " rows=" +
                                   std::to_string(textScreen().rows) + " cols=" + std::to_string(screenColumns));
    return true;
}

bool takeFrame(Viewer& v, const Frame& f) {
    if (v.stage == Stage::hello) return takeHello(v, f);
    if (f.type == frame::keys) {
        if (!v.control) return true;
        keyDecoderFeed(v.keys, f.payload, consoleClockMs());
    } else if (f.type == frame::resize) {
        v.frame.termRows = static_cast<int>(std::clamp(frameNumber(f.payload, "rows", 25), 1L, long{viewerSizeLimit}));
        v.frame.termColumns =
            static_cast<int>(std::clamp(frameNumber(f.payload, "cols", 80), 1L, long{viewerSizeLimit}));
        v.frame.valid = false;
        v.owesScreen = true;
    }
    return true;
}

// Takes what the viewer sent; false when it is gone or broke the protocol.
bool readViewer(Viewer& v) {
    char buffer[8192];
    size_t taken = 0;
    bool open = true;
    while (taken < readPerServiceLimit) {
        const ssize_t n = recv(v.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            frameReaderFeed(v.in, buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    Frame f;
    for (;;) {
        const FrameStatus status = frameReaderTake(v.in, f);
        if (status == FrameStatus::invalid) return false;
        if (status == FrameStatus::incomplete) break;
        if (!takeFrame(v, f)) return false;
    }
    return open;
}

void renderViewer(Viewer& v, unsigned long long now) {
    if (v.stage != Stage::watching) return;
    if (v.out.dropped) {
        // A fresh whole screen once the viewer has read what was under way.
        if (!queueEmpty(v.out)) return;
        v.out.dropped = false;
        v.owesScreen = true;
    }
    const TextScreen& s = textScreen();
    const uint32_t tones = speakerToneCount();
    if (tones != v.tonesSeen) {
        v.tonesSeen = tones;
        v.frame.toneBell = true;
    }
    if (!v.owesScreen && v.frame.valid && s.changes == v.lastChanges && s.bells == v.frame.bellsSeen &&
        !v.frame.toneBell)
        return;
    const bool whole = v.owesScreen;
    if (whole) v.frame.valid = false;
    std::string ansi;
    renderScreen(v.frame, s, ansi, now);
    v.lastChanges = s.changes;
    v.owesScreen = false;
    if (ansi.empty() && !whole) return;
    std::string bytes;
    appendFrame(bytes, whole ? frame::screen : frame::update, ansi);
    if (!queuePush(v.out, bytes)) v.owesScreen = true;
}

void closeViewer(Viewer& v) {
    if (v.fd < 0) return;
    unwatchDescriptor(v.fd);
    close(v.fd);
    v.fd = -1;
}

void serviceViewers(bool force) {
    if (attach.listenFd < 0) return;
    const unsigned long long now = consoleClockMs();
    // During bulk output the viewers are seen to at most every 20 ms, as the
    // tty console draws; every wait sees to them at once.
    if (!force && now - attach.lastRenderMs < renderPacingMs) return;
    attach.lastRenderMs = now;
    acceptViewers(now);
    for (auto& v : attach.viewers) {
        if (!readViewer(*v)) closeViewer(*v);
        // A connection that never says hello does not keep its place.
        if (v->fd >= 0 && v->stage == Stage::hello && now - v->acceptedMs >= static_cast<unsigned>(attach.helloTimeoutMs))
            closeViewer(*v);
    }
    settleViewerKeys(now);
    for (auto& v : attach.viewers) {
        if (v->fd < 0) continue;
        renderViewer(*v, now);
        if (!writeQueued(*v)) closeViewer(*v);
    }
    attach.viewers.erase(std::remove_if(attach.viewers.begin(), attach.viewers.end(),
                                        [](const auto& v) { return v->fd < 0; }),
                         attach.viewers.end());
}

void reportProblem(const std::string& why) {
    // The tty console owns the terminal; a headless node's standard error
    // is the BBS's log.
    if (console().inputDescriptor() >= 0) return;
    const std::string line = "zorvatop: node " + std::to_string(attach.node) + ": attach off: " + why + "\n";
    writeAll(2, line.data(), line.size());
}

bool bindSocket(int fd, const std::string& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A socket file already there: a killed node's (nobody answers) is replaced,
// a running node's of the same number is left alone.
bool claimPath(const std::string& path, std::string& error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is no socket";
        return false;
    }
    ConnectOutcome outcome{};
    const int fd = connectNodeSocket(path, outcome, error);
    if (fd >= 0) {
        close(fd);
        error = "another node " + std::to_string(attach.node) + " is listening on " + path;
        return false;
    }
    if (outcome == ConnectOutcome::stale || outcome == ConnectOutcome::missing) {
        unlink(path.c_str());
        return true;
    }
    return false;
}

// The socket is bound and listening under a name of its own, then renamed
// into place: `who` or the monitor finding node<N>.sock never catch it
// between bind and listen, when it would refuse like a killed node's.
std::string provisionalPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." + std::to_string(getpid());
}

int listenOn(const std::string& path, std::string& error) {
    sockaddr_un address {};
    const std::string provisional = provisionalPath(path);
    if (provisional.size() >= sizeof address.sun_path) {
        error = path + ": path too long for a socket";
        return -1;
    }
    if (!claimPath(path, error)) return -1;
    unlink(provisional.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool bound = fd >= 0 && bindSocket(fd, provisional);
    // The folder of a board whose last node just ended may have gone; it is
    // made once more.
    if (fd >= 0 && !bound && errno == ENOENT && prepareAttachFolder(attach.place, error))
        bound = bindSocket(fd, provisional);
    if (!bound) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    const bool grouped = attach.place.grouped;
    chmod(provisional.c_str(), grouped ? 0660 : 0600);
    if (grouped) (void)!chown(provisional.c_str(), static_cast<uid_t>(-1), attach.place.gid);
    if (listen(fd, listenBacklog) != 0 || rename(provisional.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(provisional.c_str());
        return -1;
    }
    return fd;
}

std::string defaultEnding(int code) {
    if (code == 0) return "Normal exit";
    if (code > 128) return "Ended by signal " + std::to_string(code - 128);
    return "Exit code " + std::to_string(code);
}

void flushToEnd() {
    const unsigned long long deadline = consoleClockMs() + endFlushMs;
    for (;;) {
        std::vector<pollfd> fds;
        for (auto& v : attach.viewers) {
            if (v->fd >= 0 && !writeQueued(*v)) closeViewer(*v);
            if (v->fd >= 0 && !queueEmpty(v->out)) fds.push_back(pollfd{v->fd, POLLOUT, 0});
        }
        const unsigned long long now = consoleClockMs();
        if (fds.empty() || now >= deadline) return;
        poll(fds.data(), fds.size(), static_cast<int>(deadline - now));
    }
}

}  // namespace

bool peerMayAttach(const PeerCredentials& peer, unsigned ownUid, const AttachPlace& place) {
    // A peer the kernel could not name is nobody's: never let in by default.
    if (!peer.known) return false;
    if (peer.uid == ownUid || peer.uid == 0) return true;
    if (!place.grouped) return false;
    return peer.gid == place.gid || std::find(peer.groups.begin(), peer.groups.end(), place.gid) != peer.groups.end();
}

void allowAttach(bool allowed) {
    attach.allowed = allowed;
}

void openAttach(int node) {
    if (!attach.allowed || attach.listenFd >= 0) return;
    attach.node = node;
    attach.place = attachPlace();
    if (attach.place.off) return;
    std::string error;
    if (!prepareAttachFolder(attach.place, error)) {
        reportProblem(error);
        return;
    }
    attach.path = nodeSocketPath(attach.place, node);
    attach.listenFd = listenOn(attach.path, error);
    if (attach.listenFd < 0) {
        reportProblem(error);
        return;
    }
    setRemoveOnExit(attach.path);
    watchDescriptor(attach.listenFd);
    addPendingCheck(viewerKeysPending);
    attach.innerConsole = &console();
    attach.innerKeyboard = &keyboard();
    installConsole(&attachConsole);
    installKeyboard(&attachKeyboard);
}

bool attachOpen() {
    return attach.listenFd >= 0;
}

void setAttachInfoSource(AttachInfoSource source) {
    attach.infoSource = source;
}

void noteAttachEnding(const std::string& how) {
    attach.ending = how;
}

void closeAttach(int exitCode) {
    if (attach.listenFd < 0) return;
    serviceViewers(true);
    const std::string how = attach.ending.empty() ? defaultEnding(exitCode) : attach.ending;
    for (auto& v : attach.viewers)
        if (v->stage == Stage::watching) sendNow(*v, frame::end, endPayload(exitCode, how));
    flushToEnd();
    for (auto& v : attach.viewers) closeViewer(*v);
    attach.viewers.clear();
    unwatchDescriptor(attach.listenFd);
    close(attach.listenFd);
    attach.listenFd = -1;
    removeOnExitNow();
    // The board's folder goes with its last node; the next node makes it anew.
    rmdir(attach.place.dir.c_str());
    if (&console() == &attachConsole) installConsole(attach.innerConsole);
    if (&keyboard() == &attachKeyboard) installKeyboard(attach.innerKeyboard);
    attach.keyQueue.clear();
}

void setAttachHelloTimeoutMs(int ms) {
    attach.helloTimeoutMs = ms;
}

int attachViewerCount() {
    return watchingCount();
}
