// The idle wait: called by every key-wait pass that found nothing. It
// flushes pending output, brings the console up to date, then blocks until
// input arrives on a watched descriptor, or until the next clock second.
// Under the fake clock it advances time and returns at once.
#pragma once

#include <cstdint>

using IdleHook = void (*)();

// Hooks run before every block (the serial line's transmit flush).
void addIdleFlushHook(IdleHook hook);
void clearIdleFlushHooks();
// Descriptors watched for input (the caller's line, the console's keys).
void watchDescriptor(int fd);
void unwatchDescriptor(int fd);
// Descriptors with output waiting (a viewer's socket): the wait also ends
// when they take bytes again. Off by default and after unwatchDescriptor.
void watchWritable(int fd, bool on);
// Input sources with bytes already buffered in memory make the wait return
// at once.
using PendingCheck = bool (*)();
void addPendingCheck(PendingCheck check);

void clearPendingChecks();

// Something that settles after a while (a probe's answer not come, a lone
// Escape): the milliseconds until it is due, -1 while nothing is. The wait
// ends no later than the earliest, under the fake clock too.
using IdleTimer = int (*)();
void addIdleTimer(IdleTimer timer);
void clearIdleTimers();

// The sysop's keys as the wait sees them: the descriptor to watch (-1 when
// none) and how long a key held back may wait before it settles (-1 when
// nothing is held). The keyboard installs them when it is installed.
struct IdleKeySource {
    int (*descriptor)() = nullptr;
    int (*settleMs)() = nullptr;
};
void setIdleKeySource(IdleKeySource source);
// A flush hook that has just put input in memory (the emulated UART's
// receive interrupt filling the driver's ring) asks that the wait after it
// end at once; the request lasts until the next flush.
void wakeThisWait();
// Brings the sysop's screen up to date after the flush hooks, before every
// block (the console installs it).
void setIdleRefreshHook(IdleHook hook);

// Every source of input says so when it took bytes (or handed output on)
// out of a wait's wake-up: a wait that keeps ending while nothing is taken
// is what the spin guard holds back, and only that.
void noteIdleProgress();
// True while the spin guard holds fd back, a few milliseconds at a time
// (tests look at it).
bool idleHoldsOut(int fd);

void idleWait();
// The same wait without the sysop's keys and without input already buffered
// (a listen backing waiting for its caller: keys wait until there is one).
void idleWaitWithoutKeys();

// A write to the caller that found no room waits here, in the same one
// poll: the caller's descriptor (for room), the signal pipe and the clock,
// at most maxMs. A termination request ends the door from here as it does
// from idleWait (when it is not held back); after a hang-up or a held-back
// termination the caller must not wait again, as the wake-up is left for
// the idle wait.
enum class OutputRoom { ready, closed, notYet };
OutputRoom waitForOutputRoom(int fd, int maxMs);
// What the last wait's poll found, so a source with many descriptors reads
// only those that are ready: whether the last wait polled at all (a test's
// clock and bytes already in memory end a wait without one), whether that
// poll saw fd ready (input, room or a hang-up), and a count of polls, so a
// reader can tell it has already looked since.
bool idleLastWaitPolled();
bool idleSawReady(int fd);
unsigned long idlePollCount();
// A source whose reader found it empty need not be asked again within the
// same millisecond unless the wait has polled since: whatever arrives
// meanwhile ends the wait's poll at once, and the next look after that asks
// the source. Readers that look after every character they hand on (a paste
// read from a buffer) save a system call each. Under a test's clock the
// wait does not poll, and a source is always asked.
struct EmptyLook {
    unsigned long poll = 0;
    uint64_t ms = ~uint64_t{0};
};
void noteEmptyLook(EmptyLook& look);
bool stillEmpty(const EmptyLook& look);
void forgetEmptyLook(EmptyLook& look);
// The same holds for a descriptor the last wait's poll watched and found
// quiet, within the millisecond that poll returned in: the reader that
// looks first after a wake-up by another source need not ask again.
bool idleFoundQuiet(int fd);
// How many idle waits ran (tests and the benchmark look at it).
unsigned long idleWaitCount();
// Runs the flush hooks and refreshes the console, without blocking.
void flushBeforeWait();
