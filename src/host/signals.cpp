// The door's signal handling. The handlers only set flags and wake the idle
// wait through a pipe; the work happens in checkTerminationSignal, outside
// the handler.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "host/idle.h"
#include "host/process.h"

namespace {

volatile sig_atomic_t pendingTermination = 0;
volatile sig_atomic_t hangupSeen = 0;
int wakeRead = -1;
int wakeWrite = -1;
void (*volatile restoreHook)() = nullptr;
bool held = false;
bool ending = false;
// The file removed on the way out; written only outside handlers.
char removalPath[4096] = {};
volatile sig_atomic_t removalSet = 0;

// Every signal whose default action ends the process and that can be
// caught ends the door the way SIGTERM does: pending output sent, the
// console put back, exit 128 + n. Left to its default, any of them would
// leave the sysop's terminal raw on the alternate screen.
constexpr int endingSignals[] = {SIGINT,  SIGTERM, SIGQUIT,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL,
                                 SIGPWR,  SIGSTKFLT};
// The program's own abort (a broken invariant) leaves no state to go on
// from: the terminal and the attach socket are put right in the handler and
// the default action ends the process. The other faults it might raise
// against itself (SIGSEGV, SIGBUS, ...) are left to the sanitizers and the
// default.
constexpr int faultSignals[] = {SIGABRT};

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

void openWakePipe() {
    if (wakeRead >= 0) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
}

void setHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
    openWakePipe();
    // A write to a caller who has gone is a lost carrier, not a reason to die.
    setHandler(SIGPIPE, SIG_IGN);
    // A file grown past the size limit fails its write with EFBIG, which
    // the file layer reports as a disk write error.
    setHandler(SIGXFSZ, SIG_IGN);
    setHandler(SIGHUP, onHangup);
    for (int sig : endingSignals) setHandler(sig, onTerminate);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) setHandler(sig, onTerminate);
    for (int sig : faultSignals) setHandler(sig, onFault);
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
    for (int sig : endingSignals) sigaddset(&set, sig);
    for (int sig : {SIGHUP, SIGXFSZ}) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

bool hangupSignalled() {
    return hangupSeen != 0;
}

int terminationSignal() {
    return pendingTermination;
}

void checkTerminationSignal() {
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
    if (wakeRead < 0) return;
    char buffer[64];
    while (read(wakeRead, buffer, sizeof buffer) > 0) {
    }
}

void resetSignalState() {
    pendingTermination = 0;
    hangupSeen = 0;
    held = false;
    ending = false;
    drainSignalWakeups();
}
