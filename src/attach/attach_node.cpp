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
#include "attach/attach_peer.h"
#include "attach/attach_query.h"
#include "attach/attach_queue.h"
#include "console/console.h"
#include "console/console_tty.h"
#include "keys/key_decoder.h"
#include "console/terminal.h"
#include "host/clock.h"
#include "host/idle.h"
#include "host/process.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"

namespace {

constexpr unsigned long long renderPacingMs = 20;
// What one viewer may make the node read and decode per service: a viewer
// that floods keys costs the caller's echo a few microseconds, no more.
constexpr size_t readChunk = 8 * 1024;
constexpr size_t readPerServiceLimit = 16 * 1024;
constexpr size_t keyQueueLimit = 4096;
constexpr int acceptsPerService = 16;
constexpr int listenBacklog = 16;
constexpr int endFlushMs = 200;
constexpr int viewerSizeLimit = 1000;
constexpr int viewerSocketBuffer = 32 * 1024;
constexpr int defaultHelloTimeoutMs = 10000;
constexpr int defaultStallTimeoutMs = 5000;
// Viewers past their hello, and connections yet to say it: together they
// bound what viewers can cost a node (each holds at most a frame coming in,
// its queue going out and its copy of the picture).
constexpr size_t maxViewers = 16;
constexpr size_t maxGreeting = 16;
// Log lines of viewers that came before the session's log was known.
constexpr size_t maxHeldLogLines = 64;
constexpr mode_t socketMode = 0600;
constexpr mode_t groupSocketMode = 0660;

enum class Stage { hello, watching };

struct Viewer {
    int fd = -1;
    Stage stage = Stage::hello;
    bool control = false;
    PeerCredentials peer;
    std::string via;                        // the program it came through ("" for a terminal)
    std::string logName;                    // who, how and through what, for its log lines
    FrameReader in;
    ViewerQueue out;
    TtyFrame frame;
    KeyDecoder keys;
    uint32_t lastChanges = 0;
    uint32_t tonesSeen = 0;
    bool owesScreen = true;
    unsigned long long acceptedMs = 0;      // host clock
    unsigned long long partialSinceMs = 0;  // an unfinished frame held since (host clock); 0 none
    unsigned long readAtPoll = static_cast<unsigned long>(-1);   // the idle poll it was last read after
};

struct AttachNode {
    bool allowed = false;
    int listenFd = -1;
    int node = 0;
    std::string path;
    AttachPlace place;
    AttachInfoSource infoSource = nullptr;
    AttachLogSink logSink = nullptr;
    std::vector<std::string> heldLog;
    std::string ending;
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::string keyQueue;              // PC key bytes from viewers, pairs whole
    unsigned long long lastRenderMs = 0;
    unsigned long long lastAcceptMs = 0;   // console clock
    unsigned long acceptedAtPoll = static_cast<unsigned long>(-1);
    unsigned long pollSeen = static_cast<unsigned long>(-1);   // the last idle poll noticed, and when
    unsigned long long pollSeenMs = 0;
    unsigned long long joinPacingMs = renderPacingMs;
    int helloTimeoutMs = defaultHelloTimeoutMs;
    int stallTimeoutMs = defaultStallTimeoutMs;
    Console* innerConsole = nullptr;
    Keyboard* innerKeyboard = nullptr;
};

AttachNode attach;

bool anyControlViewer() {
    return std::any_of(attach.viewers.begin(), attach.viewers.end(),
                       [](const auto& v) { return v->fd >= 0 && v->stage == Stage::watching && v->control; });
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
void takeReadyKeys();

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
                noteIdleProgress();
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
        takeReadyKeys();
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

int countViewers(bool watching, bool control) {
    return static_cast<int>(std::count_if(attach.viewers.begin(), attach.viewers.end(), [&](const auto& v) {
        return v->fd >= 0 && (v->stage == Stage::watching) == watching && (!control || v->control);
    }));
}

int watchingCount() {
    return countViewers(true, false);
}

std::string infoText() {
    std::string text = "node=" + std::to_string(attach.node) + "\n";
    if (attach.infoSource) text += attach.infoSource();
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "viewers=" + std::to_string(watchingCount()) + "\n";
    text += "control=" + std::to_string(countViewers(true, true));
    return text;
}

// A line for the session's log; held until the log is known.
void logLine(const std::string& line) {
    if (attach.logSink != nullptr) {
        attach.logSink(line);
    } else if (attach.heldLog.size() < maxHeldLogLines) {
        attach.heldLog.push_back(line);
    }
}

// "root (uid 0), control, through the web monitor"
std::string viewerText(const Viewer& v) {
    std::string text = userLabel(v.peer.uid) + (v.control ? ", control" : ", read-only");
    if (v.via == "monitor") text += ", through the web monitor";
    else if (!v.via.empty()) text += ", through " + v.via;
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
            noteIdleProgress();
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
    sendNow(v, frame::refused, "zorvatop: " + why);
    writeQueued(v);
    return false;
}

std::string nodeText() {
    return "node " + std::to_string(attach.node);
}

// Stamped with the service's own time: a clock read of its own could be a
// tick ahead of it, and the hello timeout, subtracting unsigned, would take
// the viewer for one that has waited for ages and close it at once.
void acceptViewers(unsigned long long now) {
    for (int i = 0; i < acceptsPerService; ++i) {
        const int fd = accept4(attach.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        noteIdleProgress();
        const PeerCredentials peer = peerCredentials(fd, attach.place.grouped);
        if (!peerMayAttach(peer, attach.place.uid, attach.place)) {
            refuse(fd, "zorvatop: uid " + std::to_string(peer.uid) + " may not attach to " + nodeText());
            continue;
        }
        if (static_cast<size_t>(countViewers(false, false)) >= maxGreeting) {
            refuse(fd, "zorvatop: " + nodeText() + " has " + std::to_string(maxGreeting) +
                           " connections waiting to say hello; try again in a moment");
            continue;
        }
        // The kernel's share of a viewer that stops reading stays small too.
        int buffer = viewerSocketBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        auto v = std::make_unique<Viewer>();
        v->fd = fd;
        v->peer = peer;
        v->in.limit = maxViewerFramePayload;
        v->tonesSeen = speakerToneCount();
        v->acceptedMs = now;
        watchDescriptor(fd);
        attach.viewers.push_back(std::move(v));
    }
}

int clampSize(long value) {
    return static_cast<int>(std::clamp(value, 1L, long{viewerSizeLimit}));
}

// False when the viewer is to be closed.
bool takeHello(Viewer& v, const Frame& f) {
    Hello hello;
    std::string why;
    if (f.type != frame::hello || !parseHello(f.payload, hello, why))
        return refuseViewer(v, f.type != frame::hello ? "not an attach hello" : why);
    if (hello.version != attachProtocolVersion)
        return refuseViewer(v, "attach protocol " + std::to_string(hello.version) + " not spoken here (this node speaks " +
                                   std::to_string(attachProtocolVersion) + ")");
    if (hello.mode == "query") {
        sendNow(v, frame::info, infoText());
        writeQueued(v);
        return false;
    }
    if (hello.mode != "control" && hello.mode != "read-only")
        return refuseViewer(v, "unknown attach mode " + hello.mode);
    if (static_cast<size_t>(watchingCount()) >= maxViewers)
        return refuseViewer(v, nodeText() + " has " + std::to_string(maxViewers) +
                                   " viewers already, the most it takes; try again when one has left");
    v.control = hello.mode == "control";
    v.via = hello.via;
    v.stage = Stage::watching;
    v.frame.termRows = clampSize(hello.rows);
    v.frame.termColumns = clampSize(hello.columns);
    v.frame.bellsSeen = textScreen().bells;
    sendNow(v, frame::welcome, std::string(attachGreeting) + " " + std::to_string(attachProtocolVersion) +
                                   " node=" + std::to_string(attach.node) + " rows=" +
                                   std::to_string(textScreen().rows) + " cols=" + std::to_string(screenColumns));
    // Named once: the leave line says the same without reading /etc/passwd again.
    v.logName = viewerText(v);
    logLine("Viewer joined: " + v.logName + ".");
    return true;
}

bool takeFrame(Viewer& v, const Frame& f) {
    if (v.stage == Stage::hello) return takeHello(v, f);
    if (f.type == frame::keys) {
        if (v.control) keyDecoderFeed(v.keys, f.payload, consoleClockMs());
    } else if (f.type == frame::resize) {
        long rows = 0, columns = 0;
        if (!parseSize(f.payload, rows, columns)) return refuseViewer(v, "bad attach resize");
        v.frame.termRows = clampSize(rows);
        v.frame.termColumns = clampSize(columns);
        v.frame.valid = false;
        v.owesScreen = true;
    }
    return true;
}

// The frames the reader holds whole; false when the viewer broke the
// protocol or is done (a query answered, a refusal sent).
bool takeFrames(Viewer& v, bool& tookOne) {
    Frame f;
    for (;;) {
        const FrameStatus status = frameReaderTake(v.in, f);
        if (status == FrameStatus::invalid) return false;
        if (status == FrameStatus::incomplete) return true;
        tookOne = true;
        if (!takeFrame(v, f)) return false;
    }
}

// Takes what the viewer sent, frame by frame as it reads, so no more than
// one unfinished frame is ever held; false when it is gone or broke the
// protocol.
bool readViewer(Viewer& v, unsigned long long now) {
    char buffer[readChunk];
    size_t taken = 0;
    bool tookOne = false;
    while (taken < readPerServiceLimit) {
        const ssize_t n = recv(v.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            noteIdleProgress();
            frameReaderFeed(v.in, buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            if (!takeFrames(v, tookOne)) return false;
            if (static_cast<size_t>(n) < sizeof buffer) break;   // the socket is empty
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        break;
    }
    // A frame begun and not finished starts the clock; one that finished
    // with another begun restarts it.
    if (frameReaderHeld(v.in) == 0) v.partialSinceMs = 0;
    else if (v.partialSinceMs == 0 || tookOne) v.partialSinceMs = now;
    return true;
}

void closeViewer(Viewer& v) {
    if (v.fd < 0) return;
    unwatchDescriptor(v.fd);
    close(v.fd);
    v.fd = -1;
    if (v.stage == Stage::watching) logLine("Viewer left: " + v.logName + ".");
}

// Reads a viewer now, once per poll that found it ready (or whenever there
// was no poll to ask).
void takeInput(Viewer& v, unsigned long long now) {
    v.readAtPoll = idlePollCount();
    if (!readViewer(v, now)) closeViewer(v);
}

bool freshInput(const Viewer& v) {
    return v.fd >= 0 && idleSawReady(v.fd) && v.readAtPoll != idlePollCount();
}

// Whether the last wait's poll still says what is ready: right after it,
// and for the 20 ms that bulk output is drawn without a wait; after that,
// with no poll to ask, every socket is looked at.
bool pollStillTells(unsigned long long now) {
    if (!idleLastWaitPolled()) return false;
    if (idlePollCount() != attach.pollSeen) {
        attach.pollSeen = idlePollCount();
        attach.pollSeenMs = now;
    }
    return now - attach.pollSeenMs < renderPacingMs;
}

// The keys of viewers in control are read as soon as the wait has seen them
// come, before anything is drawn: the caller's echo does not wait for the
// viewers' pictures.
void takeReadyKeys() {
    if (!pollStillTells(consoleClockMs())) return;
    for (auto& v : attach.viewers)
        if (v->stage == Stage::watching && v->control && freshInput(*v)) takeInput(*v, monotonicMs());
}

// A connection that never says hello, or sits on half a frame, does not
// keep its place.
void dropIfLate(Viewer& v, unsigned long long now) {
    if (v.fd < 0) return;
    const bool helloLate = v.stage == Stage::hello && now - v.acceptedMs >= static_cast<unsigned>(attach.helloTimeoutMs);
    const bool stalled =
        v.partialSinceMs != 0 && now - v.partialSinceMs >= static_cast<unsigned>(attach.stallTimeoutMs);
    if (helloLate || stalled) closeViewer(v);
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

void serviceViewers(bool force) {
    if (attach.listenFd < 0) return;
    const unsigned long long now = consoleClockMs();
    // During bulk output the viewers are seen to at most every 20 ms, as the
    // tty console draws; every wait sees to them at once.
    if (!force && now - attach.lastRenderMs < renderPacingMs) return;
    attach.lastRenderMs = now;
    const unsigned long long clockNow = monotonicMs();
    // While the last wait's poll tells, only what it found ready is read;
    // with no poll to ask (long bulk output, keys already waiting),
    // everything is, and joins are looked for at most every 20 ms: a run
    // that never waits costs no look at all.
    const bool known = pollStillTells(now);
    const bool knocked = idleSawReady(attach.listenFd) && attach.acceptedAtPoll != idlePollCount();
    if (known ? knocked : now - attach.lastAcceptMs >= attach.joinPacingMs) {
        attach.lastAcceptMs = now;
        attach.acceptedAtPoll = idlePollCount();
        acceptViewers(clockNow);
    }
    for (auto& v : attach.viewers) {
        if (v->fd >= 0 && (!known || freshInput(*v))) takeInput(*v, clockNow);
        dropIfLate(*v, clockNow);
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
    // A headless node's standard error is the BBS's log, read now; the tty
    // console owns the terminal, so its sysop reads it after the session.
    const std::string line = nodeText() + ": attach off: " + why;
    if (console().inputDescriptor() >= 0) holdSysopNote(line);
    else writeSysopNote(line);
}

bool bindSocket(int fd, const std::string& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A file already at the socket's name: a killed node's socket (nobody
// answers) is removed; a running node's of the same number, or a file that
// is no socket, is left.
bool claimPath(const std::string& path, std::string& error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is no socket";
        return false;
    }
    ConnectOutcome outcome{};
    const int fd = connectNodeSocket(path, outcome, error);
    if (fd >= 0) close(fd);
    if (outcome == ConnectOutcome::stale) return unlink(path.c_str()) == 0 || errno == ENOENT;
    if (outcome == ConnectOutcome::missing) return true;
    if (outcome == ConnectOutcome::connected) error = "another " + nodeText() + " is listening on " + path;
    return false;
}

// The socket's file is born with its mode (bind gives it the socket's own
// mode less the umask), so it is never open to others for a moment. It
// cannot listen before it has a name; `who` and `attach` try a refusing
// socket once more before they remove it, and the monitor never removes
// one, so a starting node is never taken for a dead one.
int listenOn(const std::string& path, std::string& error) {
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": path too long for a socket";
        return -1;
    }
    const bool grouped = attach.place.grouped;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    fchmod(fd, grouped ? groupSocketMode : socketMode);
    bool bound = bindSocket(fd, path);
    if (!bound && errno == EADDRINUSE && claimPath(path, error)) bound = bindSocket(fd, path);
    if (!bound) {
        if (error.empty()) error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // The umask may have taken the group's write, which it needs to connect.
    if (grouped) {
        chmod(path.c_str(), groupSocketMode);
        (void)!chown(path.c_str(), static_cast<uid_t>(-1), attach.place.gid);
    }
    if (listen(fd, listenBacklog) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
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
    attach.lastAcceptMs = consoleClockMs();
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

void setAttachLogSink(AttachLogSink sink) {
    attach.logSink = sink;
    if (sink == nullptr) return;
    std::vector<std::string> held;
    held.swap(attach.heldLog);
    for (const std::string& line : held) sink(line);
}

void noteAttachEnding(const std::string& how) {
    attach.ending = how;
}

void closeAttach(int exitCode) {
    if (attach.listenFd < 0) return;
    serviceViewers(true);
    const std::string how = attach.ending.empty() ? defaultEnding(exitCode) : attach.ending;
    for (auto& v : attach.viewers)
        if (v->fd >= 0 && v->stage == Stage::watching) sendNow(*v, frame::end, endPayload(exitCode, how));
    flushToEnd();
    for (auto& v : attach.viewers) closeViewer(*v);
    attach.viewers.clear();
    unwatchDescriptor(attach.listenFd);
    close(attach.listenFd);
    attach.listenFd = -1;
    // The socket goes; its folder stays for the next node (and a folder the
    // sysop named is never the node's to remove).
    removeOnExitNow();
    if (&console() == &attachConsole) installConsole(attach.innerConsole);
    if (&keyboard() == &attachKeyboard) installKeyboard(attach.innerKeyboard);
    attach.keyQueue.clear();
    attach.heldLog.clear();
    attach.logSink = nullptr;
}

void setAttachHelloTimeoutMs(int ms) {
    attach.helloTimeoutMs = ms;
}

void setAttachStallTimeoutMs(int ms) {
    attach.stallTimeoutMs = ms;
}

void setAttachJoinPacingMs(int ms) {
    attach.joinPacingMs = static_cast<unsigned long long>(ms);
}

int attachViewerCount() {
    return watchingCount();
}
