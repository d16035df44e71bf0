// The idle wait: the one place the door blocks while it waits for a key.
#include "host/idle.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <time.h>
#include <vector>

#include "host/clock.h"
#include "host/process.h"

namespace {

// A descriptor that reported hang-up without data would make every poll
// return at once; it stays out of the set until it is watched anew.
//
// The spin guard: a wait that ended because something was ready, after
// which nothing was taken before the next wait (no input read, no output
// handed on), was an empty return. Input that keeps arriving is taken each
// time and never counts, at any rate. After several empty returns in a row
// what was ready at the last of them (the descriptors, or the input held in
// memory) is held out of the wait for a few milliseconds, so a source that
// stays ready without being read costs about a hundred wake-ups a second
// instead of a spin, while every other source is still answered at once.
enum class Return { blocked, ready, pending };

struct IdleState {
    std::vector<IdleHook> flushHooks;
    std::vector<PendingCheck> pendingChecks;
    std::vector<IdleTimer> timers;
    std::vector<int> watched;
    std::vector<int> hungUp;
    std::vector<int> writable;
    IdleKeySource keys;
    IdleHook refresh = nullptr;
    bool woken = false;             // a flush hook put input in memory
    unsigned long waits = 0;
    // What the last wait's poll saw, in its set's revents; the set is kept
    // from wait to wait so that a wait allocates nothing once the set has
    // been as large.
    bool polled = false;
    unsigned long polls = 0;
    std::vector<pollfd> pollSet;
    uint64_t polledAtMs = 0;     // real time when that poll returned
    // The spin guard.
    Return last = Return::blocked;
    bool progress = false;       // taken since the last wait began
    unsigned emptyReturns = 0;   // in a row
    std::vector<int> heldOut;
    bool pendingHeld = false;
    uint64_t heldUntilMs = 0;
};

IdleState idle;

constexpr unsigned emptyReturnsBeforeHold = 8;
constexpr uint64_t holdMs = 10;

// Real time, also under a test's clock.
uint64_t realMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

bool contains(const std::vector<int>& list, int fd) {
    return std::find(list.begin(), list.end(), fd) != list.end();
}

// The last poll's entry for fd; null when that poll did not watch it.
const pollfd* polledEntry(int fd) {
    for (const pollfd& p : idle.pollSet)
        if (p.fd == fd) return &p;
    return nullptr;
}

bool polledReady(int fd) {
    const pollfd* p = polledEntry(fd);
    return p != nullptr && p->revents != 0;
}

void addFd(std::vector<pollfd>& fds, int fd) {
    if (fd < 0 || contains(idle.hungUp, fd)) return;
    for (const pollfd& p : fds)
        if (p.fd == fd) return;
    const short events = contains(idle.writable, fd) ? POLLIN | POLLOUT : POLLIN;
    fds.push_back(pollfd{fd, events, 0});
}

bool anyPending() {
    for (PendingCheck check : idle.pendingChecks)
        if (check()) return true;
    return false;
}

// The earliest timer, -1 when none is running.
int timersDueMs() {
    int due = -1;
    for (IdleTimer timer : idle.timers) {
        const int ms = timer();
        if (ms >= 0 && (due < 0 || ms < due)) due = ms;
    }
    return due;
}

int timeoutMs(bool keys) {
    int timeout = static_cast<int>(systemClock().msToNextSecond()) + 1;
    int settle = keys && idle.keys.settleMs ? idle.keys.settleMs() : -1;
    if (settle >= 0 && settle < timeout) timeout = settle;
    const int due = timersDueMs();
    if (due >= 0 && due < timeout) timeout = due;
    return timeout;
}

void noteHangups(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.fd == signalWakeDescriptor()) continue;
        bool gone = (p.revents & POLLNVAL) ||
                    ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & (POLLIN | POLLOUT)));
        if (gone && !contains(idle.hungUp, p.fd)) idle.hungUp.push_back(p.fd);
    }
}

bool heldOut(int fd, uint64_t now) {
    return now < idle.heldUntilMs && contains(idle.heldOut, fd);
}

// Judges the wait before this one by what happened since it began.
void judgeLastReturn(uint64_t now) {
    if (idle.progress) {
        idle.emptyReturns = 0;
        idle.heldUntilMs = 0;
        idle.heldOut.clear();
        idle.pendingHeld = false;
    } else if (idle.last != Return::blocked && ++idle.emptyReturns >= emptyReturnsBeforeHold &&
               now >= idle.heldUntilMs) {
        // The signal descriptor is drained by every wait that sees it.
        idle.heldOut.clear();
        if (idle.last == Return::ready)
            for (const pollfd& p : idle.pollSet)
                if (p.revents != 0 && p.fd != signalWakeDescriptor()) idle.heldOut.push_back(p.fd);
        idle.pendingHeld = idle.last == Return::pending;
        idle.heldUntilMs = now + holdMs;
    }
    idle.progress = false;
    idle.last = Return::blocked;
}

void blockUntilInput(bool keys, uint64_t now) {
    std::vector<pollfd>& fds = idle.pollSet;
    fds.clear();
    addFd(fds, signalWakeDescriptor());
    // The keyboard reads the sysop's terminal; once it has seen the terminal
    // go, its descriptor is no longer offered, and the console's copy of the
    // same descriptor is not watched either (a hung-up terminal stays ready).
    if (keys && idle.keys.descriptor) addFd(fds, idle.keys.descriptor());
    for (int fd : idle.watched) addFd(fds, fd);
    int timeout = timeoutMs(keys);
    if (now < idle.heldUntilMs) {
        fds.erase(std::remove_if(fds.begin(), fds.end(), [now](const pollfd& p) { return heldOut(p.fd, now); }),
                  fds.end());
        timeout = std::min(timeout, static_cast<int>(idle.heldUntilMs - now));
    }
    int ready = poll(fds.data(), fds.size(), timeout);
    idle.polled = ready >= 0;
    if (idle.polled) idle.polledAtMs = realMs();
    ++idle.polls;
    // A wait that ran its time with every source in it found nothing stuck.
    if (ready == 0 && now >= idle.heldUntilMs) idle.emptyReturns = 0;
    if (ready > 0) {
        idle.last = Return::ready;
        noteHangups(fds);
    }
    if (polledReady(signalWakeDescriptor()))
        drainSignalWakeups();
    else if (ready >= 0 && signalWakeDescriptor() >= 0)
        signalQueueSeenEmpty();
}

}  // namespace

void noteIdleProgress() {
    idle.progress = true;
}

bool idleHoldsOut(int fd) {
    return idle.emptyReturns >= emptyReturnsBeforeHold && contains(idle.heldOut, fd);
}

void addIdleFlushHook(IdleHook hook) {
    if (std::find(idle.flushHooks.begin(), idle.flushHooks.end(), hook) == idle.flushHooks.end())
        idle.flushHooks.push_back(hook);
}

void clearIdleFlushHooks() {
    idle.flushHooks.clear();
}

void watchDescriptor(int fd) {
    if (fd < 0) return;
    idle.hungUp.erase(std::remove(idle.hungUp.begin(), idle.hungUp.end(), fd), idle.hungUp.end());
    if (!contains(idle.watched, fd)) idle.watched.push_back(fd);
}

void watchWritable(int fd, bool on) {
    const bool listed = contains(idle.writable, fd);
    if (on && !listed) idle.writable.push_back(fd);
    if (!on && listed) idle.writable.erase(std::find(idle.writable.begin(), idle.writable.end(), fd));
}

void unwatchDescriptor(int fd) {
    watchWritable(fd, false);
    idle.watched.erase(std::remove(idle.watched.begin(), idle.watched.end(), fd), idle.watched.end());
    idle.hungUp.erase(std::remove(idle.hungUp.begin(), idle.hungUp.end(), fd), idle.hungUp.end());
}

void addPendingCheck(PendingCheck check) {
    if (std::find(idle.pendingChecks.begin(), idle.pendingChecks.end(), check) == idle.pendingChecks.end())
        idle.pendingChecks.push_back(check);
}

void clearPendingChecks() {
    idle.pendingChecks.clear();
}

void addIdleTimer(IdleTimer timer) {
    if (std::find(idle.timers.begin(), idle.timers.end(), timer) == idle.timers.end())
        idle.timers.push_back(timer);
}

void clearIdleTimers() {
    idle.timers.clear();
}

void flushBeforeWait() {
    idle.woken = false;
    for (IdleHook hook : idle.flushHooks) hook();
    if (idle.refresh) idle.refresh();
}

void setIdleKeySource(IdleKeySource source) {
    idle.keys = source;
}

void wakeThisWait() {
    idle.woken = true;
}

void setIdleRefreshHook(IdleHook hook) {
    idle.refresh = hook;
}

namespace {

void waitOnce(bool keys) {
    checkTerminationSignal();
    ++idle.waits;
    Clock& clock = systemClock();
    const uint64_t now = clock.simulated() ? 0 : clock.monotonicMs();
    judgeLastReturn(now);
    flushBeforeWait();
    idle.polled = false;
    if (clock.simulated()) {
        // Nothing can arrive while a test's clock stands still: move on to
        // the next second, where the next key or byte may be due, or to
        // the first timer before it.
        uint32_t step = clock.msToNextSecond();
        const int due = timersDueMs();
        if (due >= 0 && static_cast<uint32_t>(due) < step) step = due > 0 ? static_cast<uint32_t>(due) : 1u;
        clock.sleepMs(step);
        return;
    }
    // Bytes already in memory are taken at once.
    if (idle.woken || (keys && !(idle.pendingHeld && now < idle.heldUntilMs) && anyPending())) {
        idle.last = Return::pending;
        return;
    }
    blockUntilInput(keys, now);
    checkTerminationSignal();
}

}  // namespace

void idleWait() {
    waitOnce(true);
}

void idleWaitWithoutKeys() {
    waitOnce(false);
}

OutputRoom waitForOutputRoom(int fd, int maxMs) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {signalWakeDescriptor(), POLLIN, 0}};
    int ready = poll(fds, 2, maxMs < 0 ? 0 : maxMs);
    if (ready < 0 && errno != EINTR) return OutputRoom::closed;
    // The wake-up stays in the pipe: the signals that write it (a hang-up,
    // a termination held back) end the write's wait at once, and the idle
    // wait after it must see them too.
    checkTerminationSignal();
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return OutputRoom::closed;
    return (fds[0].revents & POLLOUT) ? OutputRoom::ready : OutputRoom::notYet;
}

bool idleLastWaitPolled() {
    return idle.polled;
}

bool idleSawReady(int fd) {
    return polledReady(fd);
}

unsigned long idlePollCount() {
    return idle.polls;
}

void noteEmptyLook(EmptyLook& look) {
    look.poll = idle.polls;
    look.ms = realMs();
}

bool stillEmpty(const EmptyLook& look) {
    return look.poll == idle.polls && look.ms == realMs() && !systemClock().simulated();
}

bool idleFoundQuiet(int fd) {
    if (!idle.polled || idle.polledAtMs != realMs()) return false;
    const pollfd* p = polledEntry(fd);
    return p != nullptr && p->revents == 0;
}

void forgetEmptyLook(EmptyLook& look) {
    look.ms = ~uint64_t{0};
}

unsigned long idleWaitCount() {
    return idle.waits;
}
