// The door's signal handling. The handlers only set flags and wake the idle
// wait through a pipe (the real-time signals come through a queue beside
// it); the work happens in checkTerminationSignal, outside the handler.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "host/idle.h"
#include "host/process.h"

namespace {

volatile sig_atomic_t pendingTermination = 0;
volatile sig_atomic_t hangupSeen = 0;
int wakeRead = -1;    // what the waits watch: the pipe, or the pipe and the queue
int pipeRead = -1;
int wakeWrite = -1;
void (*volatile restoreHook)() = nullptr;
bool held = false;
bool ending = false;
// The file removed on the way out; written only outside handlers.
char removalPath[4096] = {};
volatile sig_atomic_t removalSet = 0;

enum class Action { ignore, hangUp, end, fault };

struct Handling {
    int sig;
    Action action;
};

// How the door takes each signal it catches, set in one pass:
// - A write to a caller who has gone is a lost carrier, not a reason to die
//   (SIGPIPE); a file grown past the size limit fails its write with EFBIG,
//   which the file layer reports as a disk write error (SIGXFSZ).
// - SIGHUP is a lost carrier.
// - Every signal whose default action ends the process and that can be
//   caught ends the door the way SIGTERM does: pending output sent, the
//   console put back, exit 128 + n. Left to its default, any of them would
//   leave the sysop's terminal raw on the alternate screen.
// - The program's own abort (a broken invariant) leaves no state to go on
//   from: the terminal and the attach socket are put right in the handler
//   and the default action ends the process. The other faults it might
//   raise against itself (SIGSEGV, SIGBUS, ...) are left to the sanitizers
//   and the default.
// The real-time signals end the door the same way, but are not caught one
// by one: they are held blocked and taken from a queue descriptor (one
// system call for the whole range instead of one per signal), which the
// waits watch and checkTerminationSignal reads every few milliseconds.
constexpr Handling handlings[] = {
    {SIGPIPE, Action::ignore}, {SIGXFSZ, Action::ignore}, {SIGHUP, Action::hangUp},
    {SIGINT, Action::end},     {SIGTERM, Action::end},    {SIGQUIT, Action::end},
    {SIGUSR1, Action::end},    {SIGUSR2, Action::end},    {SIGALRM, Action::end},
    {SIGXCPU, Action::end},    {SIGVTALRM, Action::end},  {SIGPROF, Action::end},
    {SIGPOLL, Action::end},    {SIGPWR, Action::end},     {SIGSTKFLT, Action::end},
    {SIGABRT, Action::fault},
};

// The queued signals are looked at no more often than this while the door
// is busy (between waits, which see them at once).
constexpr int64_t queueLookNs = 5'000'000;
int queueFd = -1;
int64_t queueLookedNs = 0;

void wakeIdleWait() {
    if (wakeWrite < 0) return;
    const char byte = 1;
    ssize_t ignored = write(wakeWrite, &byte, 1);   // a full pipe is already a wake-up
    (void)ignored;
}

void onTerminate(int sig) {
    int savedErrno = errno;
    if (pendingTermination != 0) {
        // A second request while the first is still being honoured (the
        // door is stuck, say in a write to a caller who reads nothing): the
        // terminal is put back (write and tcsetattr only) and the default
        // action ends the process now.
        if (void (*restore)() = restoreHook) restore();
        removeOnExitNow();
        signal(sig, SIG_DFL);
        raise(sig);
    } else {
        pendingTermination = sig;
        wakeIdleWait();
    }
    errno = savedErrno;
}

void onHangup(int) {
    int savedErrno = errno;
    hangupSeen = 1;
    wakeIdleWait();
    errno = savedErrno;
}

void onFault(int sig) {
    if (void (*restore)() = restoreHook) restore();
    removeOnExitNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

void realTimeSignals(sigset_t& set) {
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

// The handlers' pipe and the real-time queue behind one descriptor, so that
// every wait watches both by watching it.
void openWakeDescriptors() {
    if (wakeRead >= 0) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    wakeWrite = fds[1];
    sigset_t queued;
    sigemptyset(&queued);
    realTimeSignals(queued);
    queueFd = sigprocmask(SIG_BLOCK, &queued, nullptr) == 0 ? signalfd(-1, &queued, SFD_NONBLOCK | SFD_CLOEXEC) : -1;
    const int both = queueFd >= 0 ? epoll_create1(EPOLL_CLOEXEC) : -1;
    epoll_event in{};
    in.events = EPOLLIN;
    if (both >= 0 && epoll_ctl(both, EPOLL_CTL_ADD, fds[0], &in) == 0 &&
        epoll_ctl(both, EPOLL_CTL_ADD, queueFd, &in) == 0) {
        pipeRead = fds[0];
        wakeRead = both;
        return;
    }
    // Without the queue the real-time signals get a handler each.
    if (both >= 0) close(both);
    if (queueFd >= 0) close(queueFd);
    queueFd = -1;
    sigprocmask(SIG_UNBLOCK, &queued, nullptr);
    pipeRead = wakeRead = fds[0];
}

void setHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void (*handlerFor(Action action))(int) {
    switch (action) {
    case Action::ignore: return SIG_IGN;
    case Action::hangUp: return onHangup;
    case Action::end: return onTerminate;
    case Action::fault: return onFault;
    }
    return SIG_DFL;
}

// Queued real-time signals: the first is a termination request like any
// other; the rest change nothing.
void takeQueuedSignals() {
    if (queueFd < 0) return;
    signalfd_siginfo info;
    while (read(queueFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (pendingTermination == 0) pendingTermination = static_cast<int>(info.ssi_signo);
    }
}

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void installSignalHandlers() {
    openWakeDescriptors();
    for (const Handling& h : handlings) setHandler(h.sig, handlerFor(h.action));
    if (queueFd < 0)
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) setHandler(sig, onTerminate);
}

void setRemoveOnExit(const std::string& path) {
    removalSet = 0;
    if (path.empty() || path.size() >= sizeof removalPath) return;
    path.copy(removalPath, path.size());
    removalPath[path.size()] = 0;
    removalSet = 1;
}

void removeOnExitNow() {
    if (removalSet == 0) return;
    removalSet = 0;
    unlink(removalPath);
}

void setSignalRestoreHook(void (*restore)()) {
    restoreHook = restore;
}

void addEndingSignals(sigset_t& set) {
    for (const Handling& h : handlings)
        if (h.action == Action::end || h.sig == SIGHUP || h.sig == SIGXFSZ) sigaddset(&set, h.sig);
    realTimeSignals(set);
}

bool hangupSignalled() {
    return hangupSeen != 0;
}

int terminationSignal() {
    return pendingTermination;
}

void checkTerminationSignal() {
    if (queueFd >= 0 && pendingTermination == 0) {
        const int64_t now = monotonicNs();
        if (now - queueLookedNs >= queueLookNs) {
            queueLookedNs = now;
            takeQueuedSignals();
        }
    }
    int sig = pendingTermination;
    if (sig == 0 || held || ending) return;
    ending = true;
    // What the caller was sent so far still reaches the caller.
    flushBeforeWait();
    endProcess(128 + sig);
}

void holdTermination(bool hold) {
    held = hold;
}

int signalWakeDescriptor() {
    return wakeRead;
}

void drainSignalWakeups() {
    if (pipeRead < 0) return;
    char buffer[64];
    while (read(pipeRead, buffer, sizeof buffer) > 0) {
    }
    takeQueuedSignals();
}

void signalQueueSeenEmpty() {
    if (queueFd >= 0) queueLookedNs = monotonicNs();
}

void resetSignalState() {
    pendingTermination = 0;
    hangupSeen = 0;
    held = false;
    ending = false;
    drainSignalWakeups();
}
