// The idle wait and the signals that end it, under the fake clock and, for
// the wake-ups, on real descriptors (never waiting out a timeout).
#include <gtest/gtest.h>

#include <csignal>
#include <sys/time.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "host/process.h"
#include "testing/fake_clock.h"

namespace {

int flushes = 0;
void countFlush() { ++flushes; }
bool alwaysPending() { return true; }

// A keyboard holding back a lone Escape for a few more milliseconds, or
// reading a descriptor.
class HintKeyboard : public Keyboard {
public:
    bool keyWaiting() override { return false; }
    uint8_t readKey() override { return 0; }
    std::string readLine(size_t) override { return std::string(); }
    int pollDescriptor() override { return fd; }
    int msUntilSettled() override { return settleMs; }
    int fd = -1;
    int settleMs = -1;
};

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        flushes = 0;
        clearIdleFlushHooks();
        clearPendingChecks();
        clearIdleTimers();
        installSignalHandlers();
        resetSignalState();
    }
    void TearDown() override {
        installKeyboard(nullptr);
        clearIdleFlushHooks();
        clearPendingChecks();
        clearIdleTimers();
        resetSignalState();
        uninstallFakeClock();
    }
};

TEST_F(IdleTest, FakeClockMovesToTheNextSecondAndReturns) {
    FakeClock& clock = installFakeClock();
    clock.set(10, 0, 30, 25);
    addIdleFlushHook(countFlush);
    unsigned long before = idleWaitCount();
    idleWait();
    TimeOfDay t = clock.timeOfDay();
    EXPECT_EQ(t.second, 31);
    EXPECT_EQ(t.hundredths, 0);
    idleWait();
    EXPECT_EQ(clock.timeOfDay().second, 32);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(idleWaitCount() - before, 2u);
}

TEST_F(IdleTest, FakeClockCarriesTheDateOverMidnight) {
    FakeClock& clock = installFakeClock();
    clock.setDate(2000, 2, 28);
    clock.set(23, 59, 59);
    idleWait();
    EXPECT_EQ(clock.timeOfDay().hour, 0);
    EXPECT_EQ(clock.date().day, 29);
    clock.set(23, 59, 59);
    clock.advanceSeconds(1);
    EXPECT_EQ(clock.date().month, 3);
    EXPECT_EQ(clock.date().day, 1);
}

TEST_F(IdleTest, ByteOnAWatchedDescriptorEndsTheWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchDescriptor(fds[0]);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    uint64_t start = monotonicMs();
    for (int i = 0; i < 3; ++i) idleWait();   // the byte stays unread: each returns at once
    EXPECT_LT(monotonicMs() - start, 500u);
    unwatchDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A descriptor the wait found quiet need not be asked again at once; one it
// found ready, one it did not watch, and one whose byte came after are.
TEST_F(IdleTest, OnlyADescriptorTheLastPollFoundQuietCountsAsQuiet) {
    int quiet[2], live[2], other[2];
    ASSERT_EQ(pipe(quiet), 0);
    ASSERT_EQ(pipe(live), 0);
    ASSERT_EQ(pipe(other), 0);
    watchDescriptor(quiet[0]);
    watchDescriptor(live[0]);
    ASSERT_EQ(write(live[1], "k", 1), 1);
    idleWait();
    EXPECT_FALSE(idleFoundQuiet(live[0]));
    EXPECT_FALSE(idleFoundQuiet(other[0]));
    ASSERT_EQ(write(quiet[1], "k", 1), 1);
    idleWait();
    EXPECT_TRUE(idleSawReady(quiet[0]));
    EXPECT_FALSE(idleFoundQuiet(quiet[0]));
    for (int fd : {quiet[0], live[0]}) unwatchDescriptor(fd);
    for (int fd : {quiet[0], quiet[1], live[0], live[1], other[0], other[1]}) close(fd);
}

// The spin guard: a descriptor that stays ready while nobody reads it is
// held out of the wait after a few empty returns; a byte elsewhere is still
// answered at once, and input that is taken at each wake-up is never held,
// however fast it comes.
TEST_F(IdleTest, StuckDescriptorIsHeldOutAndOthersAreAnsweredAtOnce) {
    int stuck[2], live[2];
    ASSERT_EQ(pipe(stuck), 0);
    ASSERT_EQ(pipe(live), 0);
    watchDescriptor(stuck[0]);
    watchDescriptor(live[0]);
    ASSERT_EQ(write(stuck[1], "s", 1), 1);
    int waits = 0;
    while (!idleHoldsOut(stuck[0]) && waits < 100) {
        idleWait();
        ++waits;
    }
    EXPECT_TRUE(idleHoldsOut(stuck[0]));
    EXPECT_LE(waits, 10);
    EXPECT_FALSE(idleHoldsOut(live[0]));
    // While it is held, a byte on the other line ends the wait (its poll
    // sees it), and taking it ends the hold: the next poll has the stuck
    // one again.
    ASSERT_EQ(write(live[1], "k", 1), 1);
    idleWait();
    EXPECT_TRUE(idleSawReady(live[0]));
    char c;
    ASSERT_EQ(read(live[0], &c, 1), 1);
    noteIdleProgress();
    idleWait();
    EXPECT_FALSE(idleHoldsOut(stuck[0]));
    EXPECT_TRUE(idleSawReady(stuck[0]));
    for (int fd : {stuck[0], live[0]}) unwatchDescriptor(fd);
    for (int fd : {stuck[0], stuck[1], live[0], live[1]}) close(fd);
}

TEST_F(IdleTest, InputTakenAtEveryWakeUpIsNeverHeld) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchDescriptor(fds[0]);
    int seen = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(write(fds[1], "k", 1), 1);
        idleWait();
        EXPECT_FALSE(idleHoldsOut(fds[0]));
        seen += idleSawReady(fds[0]) ? 1 : 0;
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        noteIdleProgress();
    }
    EXPECT_EQ(seen, 1000);
    unwatchDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// Input in memory that nobody takes is held out the same way: the wait
// polls instead of returning for it, and a byte on a descriptor ends that
// poll at once.
TEST_F(IdleTest, PendingInputNobodyTakesIsHeldOutToo) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchDescriptor(fds[0]);
    addPendingCheck(alwaysPending);
    for (int i = 0; i < 20; ++i) idleWait();
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    idleWait();
    EXPECT_TRUE(idleLastWaitPolled());
    EXPECT_TRUE(idleSawReady(fds[0]));
    unwatchDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// Three waits that each ran to the next second would take over a second.
TEST_F(IdleTest, HeldEscapeShortensTheWaitToItsPause) {
    HintKeyboard keys;
    keys.settleMs = 5;
    installKeyboard(&keys);
    uint64_t start = monotonicMs();
    for (int i = 0; i < 3; ++i) idleWait();
    EXPECT_LT(monotonicMs() - start, 500u);
}

TEST_F(IdleTest, KeyboardDescriptorIsWatchedWithoutBeingAsked) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    HintKeyboard keys;
    keys.fd = fds[0];
    installKeyboard(&keys);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    uint64_t start = monotonicMs();
    for (int i = 0; i < 3; ++i) idleWait();
    EXPECT_LT(monotonicMs() - start, 500u);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(IdleTest, PendingBytesInMemoryEndTheWait) {
    addPendingCheck(alwaysPending);
    addIdleFlushHook(countFlush);
    uint64_t start = monotonicMs();
    for (int i = 0; i < 3; ++i) idleWait();
    EXPECT_LT(monotonicMs() - start, 500u);
    EXPECT_EQ(flushes, 3);
}

// The emulated UART's receive interrupt fills the driver's ring during the
// flush: no descriptor shows those bytes, so the hook's wake ends the wait,
// the keyless one too.
void wakeFlush() {
    ++flushes;
    wakeThisWait();
}

TEST_F(IdleTest, WakeFromAFlushHookEndsEitherWait) {
    addIdleFlushHook(wakeFlush);
    uint64_t start = monotonicMs();
    for (int i = 0; i < 3; ++i) idleWait();
    for (int i = 0; i < 3; ++i) idleWaitWithoutKeys();
    EXPECT_LT(monotonicMs() - start, 500u);
    EXPECT_EQ(flushes, 6);
}

TEST_F(IdleTest, TerminationSignalEndsWithItsCodeAfterFlushing) {
    addIdleFlushHook(countFlush);
    raise(SIGTERM);
    EXPECT_EQ(terminationSignal(), SIGTERM);
    try {
        idleWait();
        FAIL() << "the wait went on after SIGTERM";
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 143);
    }
    EXPECT_GE(flushes, 1);
}

TEST_F(IdleTest, SignalDuringTheBlockWakesIt) {
    // SIGINT arrives while the wait blocks: the self-pipe wakes the poll.
    struct itimerval shot {};
    shot.it_value.tv_usec = 20000;
    std::signal(SIGALRM, [](int) { raise(SIGINT); });
    setitimer(ITIMER_REAL, &shot, nullptr);
    uint64_t start = monotonicMs();
    int code = 0;
    try {
        for (int i = 0; i < 3 && code == 0; ++i) idleWait();
    } catch (const ProcessEnd& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 130);
    EXPECT_LT(monotonicMs() - start, 2500u);
    std::signal(SIGALRM, SIG_DFL);
}

TEST_F(IdleTest, HeldTerminationWaitsUntilReleased) {
    raise(SIGTERM);
    holdTermination(true);
    EXPECT_NO_THROW(checkTerminationSignal());
    holdTermination(false);
    EXPECT_THROW(checkTerminationSignal(), ProcessEnd);
}

TEST_F(IdleTest, HangupIsRecordedForTheLine) {
    EXPECT_FALSE(hangupSignalled());
    raise(SIGHUP);
    EXPECT_TRUE(hangupSignalled());
    EXPECT_EQ(terminationSignal(), 0);
}

TEST_F(IdleTest, BrokenPipeDoesNotEndTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "x", 1), -1);   // EPIPE, and the test lives on
    close(fds[1]);
}

}  // namespace
