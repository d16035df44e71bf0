// Key input under the fake clock: the inactivity limit counted in minute
// changes, the caller's arrow sequences, the local extended keys, and the
// edited line.
#include <gtest/gtest.h>

#include <string>

#include "door/state.h"
#include "host/idle.h"
#include "keys/key_names.h"
#include "session/key_input.h"
#include "support/door_session.h"
#include "util/clock_text.h"

namespace {

struct TimeoutCase {
    const char* waitBegins;
    const char* endsAt;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << "wait from " << c.waitBegins; }

class InactivityTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(InactivityTest, EndsWithUserTimeoutAtTheCountedMinuteChange) {
    DoorSession door(Node::remote, GetParam().waitBegins);
    int code = door.runUntilEnd([] { waitForKey(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(clockText(), GetParam().endsAt);
    EXPECT_NE(door.screen().find("\xFE User timeout"), std::string::npos) << door.screen();
    EXPECT_NE(door.sent().find("NO CARRIER\r\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(MinuteChanges, InactivityTest,
                         ::testing::Values(
                             // minute 0 matches the last-seen 0: six changes
                             TimeoutCase{"10:00:30", "10:06:00"},
                             // the first pass counts one: five more changes
                             TimeoutCase{"10:01:59", "10:06:00"},
                             TimeoutCase{"23:58:10", "00:03:00"}));

TEST(KeyInputTest, InactivityAppliesToLocalSessionsToo) {
    DoorSession door(Node::local, "10:01:00");
    EXPECT_EQ(door.runUntilEnd([] { waitForKey(); }), 0);
    EXPECT_EQ(clockText(), "10:06:00");
}

TEST(KeyInputTest, KeyJustBeforeTheLimitStartsTheNextWaitFromZero) {
    DoorSession door(Node::remote, "10:00:30");
    door.line.receiveAfter(5 * 60 * 1000 - 1000, "k");   // 10:05:29
    EXPECT_EQ(waitForKey(), 'k');
    EXPECT_EQ(session.inputSource, 2);
    EXPECT_EQ(door.runUntilEnd([] { waitForKey(); }), 0);
    EXPECT_EQ(clockText(), "10:10:00");
}

TEST(KeyInputTest, IdlePassesBlockInTheIdleWait) {
    DoorSession door(Node::remote, "10:00:00");
    door.line.receiveAfter(3000, "a");
    unsigned long before = idleWaitCount();
    EXPECT_EQ(waitForKey(), 'a');
    // One wait per second of nothing, not a spin.
    EXPECT_GE(idleWaitCount() - before, 3u);
    EXPECT_LE(idleWaitCount() - before, 4u);
}

TEST(KeyInputTest, CallerByteWithoutCarrierIsNotTaken) {
    DoorSession door(Node::remote, "10:00:00");
    session.carrierWatch = 0;
    door.line.carrierAfter(0, false);
    door.line.receiveNow("x");
    door.keys.type("L", 2000);
    EXPECT_EQ(waitForKey(), 'L');
    EXPECT_EQ(session.inputSource, 1);
}

TEST(KeyInputTest, LocalKeyIsTakenAndMarkedLocal) {
    DoorSession door(Node::remote, "10:00:00");
    door.keys.type("q", 1500);
    EXPECT_EQ(waitForKey(), 'q');
    EXPECT_EQ(session.inputSource, 1);
}

struct CallerKeyCase {
    const char* name;
    std::string bytes;
    uint8_t key;
    int arrow;   // 0 none, 1 up, 2 down, 3 right, 4 left
    char next;   // the byte the next getKey returns
};

void PrintTo(const CallerKeyCase& c, std::ostream* os) { *os << c.name; }

class CallerKeyTest : public ::testing::TestWithParam<CallerKeyCase> {};

TEST_P(CallerKeyTest, SequencesBecomeArrowFlags) {
    DoorSession door;
    door.line.receiveNow(GetParam().bytes + "z");
    session.lineCount = 9;
    EXPECT_EQ(getKey(), GetParam().key) << GetParam().name;
    EXPECT_EQ(session.lineCount, 1);
    int arrow = arrows.up ? 1 : arrows.down ? 2 : arrows.right ? 3 : arrows.left ? 4 : 0;
    EXPECT_EQ(arrow, GetParam().arrow) << GetParam().name;
    EXPECT_EQ(getKey(), GetParam().next) << GetParam().name;
    EXPECT_EQ(arrows.up + arrows.down + arrows.left + arrows.right, 0);
}

INSTANTIATE_TEST_SUITE_P(Caller, CallerKeyTest,
                         ::testing::Values(CallerKeyCase{"up", "\x1B[A", 0, 1, 'z'},
                                           CallerKeyCase{"down", "\x1B[B", 0, 2, 'z'},
                                           CallerKeyCase{"right", "\x1B[C", 0, 3, 'z'},
                                           CallerKeyCase{"left", "\x1B[D", 0, 4, 'z'},
                                           CallerKeyCase{"other final", "\x1B[Z", 0, 0, 'z'},
                                           CallerKeyCase{"no bracket", "\x1Bx", 0, 0, 'z'},
                                           CallerKeyCase{"bell", "\x07", 0, 0, 'z'},
                                           CallerKeyCase{"plain", "a", 'a', 0, 'z'},
                                           CallerKeyCase{"control kept", "\x01", 1, 0, 'z'},
                                           CallerKeyCase{"up SS3", "\x1BOA", 0, 1, 'z'},
                                           CallerKeyCase{"left xterm with a modifier of none", "\x1B[1;1D", 0, 4, 'z'},
                                           CallerKeyCase{"F1 xterm", "\x1BOP", 0, 0, 'z'},
                                           CallerKeyCase{"F5 vt220", "\x1B[15~", 0, 0, 'z'},
                                           CallerKeyCase{"Delete", "\x1B[3~", 0, 0, 'z'},
                                           CallerKeyCase{"End ANSI-BBS", "\x1B[K", 0, 0, 'z'},
                                           CallerKeyCase{"DEL is Backspace", "\x7F", 8, 0, 'z'},
                                           CallerKeyCase{"a cursor answer is no key", "\x1B[1;2Rz", 'z', 0, 'z'}));

TEST(KeyInputTest, LocalExtendedKeysKeepScanCodesOneToThirty) {
    DoorSession door;
    door.keys.pressExtended(15);   // Shift-Tab
    door.keys.pressExtended(71);   // Home
    door.keys.press(27);           // a local Escape
    door.keys.type("b");
    EXPECT_EQ(getKey(), 15);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(getKey(), 'b');
    EXPECT_EQ(door.keys.keysLeft(), 0u);
}

// A caller's Escape with nothing after it stands alone once its pause is
// over; the sysop's key that comes later is the sysop's, and the caller's
// bytes after that are plain keys of their own.
TEST(KeyInputTest, ALoneCallerEscapeSettlesBeforeTheSysopsKey) {
    DoorSession door;
    door.line.receiveNow("\x1B");
    door.keys.pressExtended(72, 1500);
    door.line.receiveAfter(3000, "[Aq");
    const uint64_t start = door.clock.monotonicMs();
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(arrows.up, 0);
    EXPECT_LT(door.clock.monotonicMs() - start, 1000u) << "the Escape waits its pause, not the next second";
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(arrows.up, 1) << "the sysop's Up";
    EXPECT_EQ(getKey(), '[');
    EXPECT_EQ(getKey(), 'A');
    EXPECT_EQ(getKey(), 'q');
}

// A caller's Escape held while the door waits for the sysop alone (the name
// of a file to view): once its pause is over the waits block again, and the
// Escape is still there for the next read of the caller's keys.
TEST(KeyInputTest, AHeldCallerEscapeDoesNotEndEveryWaitOnceItIsDue) {
    DoorSession door;
    door.line.receiveNow("\x1B");
    EXPECT_FALSE(callerKeyReady());
    const uint64_t start = door.clock.monotonicMs();
    for (int wait = 0; wait < 5; ++wait) idleWait();
    EXPECT_GE(door.clock.monotonicMs() - start, 2000u) << "five waits that ended at once";
    EXPECT_TRUE(callerKeyReady());
    EXPECT_EQ(takeCallerKey(), escapeKey);
    EXPECT_FALSE(callerKeyReady());
}

TEST(LineInputTest, StopsAtTheMaximumWithoutEchoingTheRest) {
    DoorSession door;
    door.line.receiveNow("abcd\r");
    EXPECT_EQ(lineInput(3), "abc");
    EXPECT_EQ(door.sent(), "abc");
    EXPECT_EQ(door.screen().substr(0, 4), "abc\n");
}

TEST(LineInputTest, BackspaceTakesBackAndEchoesOnlyWhenThereIsSomething) {
    DoorSession door;
    door.line.receiveNow(std::string("\b") + "ab\bc\r");
    EXPECT_EQ(lineInput(10), "ac");
    EXPECT_EQ(door.sent(), "ab\b \bc");
}

TEST(LineInputTest, ControlCharactersAreStoredAndZeroKeysIgnored) {
    DoorSession door;
    door.line.receiveNow("a\x01\x1B[Ab\x07\r");
    EXPECT_EQ(lineInput(10), "a\x01" "b");
}

TEST(LineInputTest, SysopChatEndsTheLineWithWhatWasTyped) {
    DoorSession door;
    door.line.receiveNow("ab");
    door.keys.pressExtended(59, 2000);   // F1 starts a line chat ...
    door.keys.pressExtended(59, 3000);   // ... and F1 ends it
    door.line.receiveAfter(5000, "cd\r");
    EXPECT_EQ(lineInput(10), "ab");
    EXPECT_EQ(getKey(), 'c');
}

TEST(LineInputTest, NeverHoldsMoreThanATextCan) {
    DoorSession door;
    door.line.receiveNow(std::string(300, 'x') + "\r");
    EXPECT_EQ(lineInput(1000).size(), 255u);
}

}  // namespace
