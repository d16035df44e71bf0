// The session watch under the fake clock: time warning and expiry across
// midnight, the carrier rule, the per-minute event pass and the ring alert.
#include <gtest/gtest.h>

#include <string>

#include "door/state.h"
#include "door/string_table.h"
#include "pc/text_screen.h"
#include "pc/keyboard.h"
#include "session/key_input.h"
#include "session/session_watch.h"
#include "session/status_line.h"
#include "support/board_fixture.h"
#include "support/door_session.h"
#include "testing/screen_helpers.h"
#include "util/clock_text.h"

namespace {

const char* const warningText = "Only three minutes are left!";

// A caller logged on at 23:50:10 with 900 seconds, the warning text loaded
// and a NOTIME screen in the language directory.
class TimeLeftTest : public ::testing::Test {
protected:
    TimeLeftTest() : door(Node::remote, "00:02:00") {
        dropFile.logonTime = "23:50:10";
        session.timeLimitSeconds = 900;
        board.strings[200] = warningText;
        board.writeStrings();
        board.writeFile("TEXT/NOTIME.PCB", "Your time is up.\r\n");
        doorConfig.systemPath = board.config.systemPath;
        doorConfig.languageTextDir[1] = board.config.languageTextDir[1];
        dropFile.language = board.drop.language;
        allocateStringTable();
        loadStringTable();
    }
    int warnings() {
        std::string sent = door.sent();
        int count = 0;
        for (size_t at = sent.find(warningText); at != std::string::npos; at = sent.find(warningText, at + 1)) ++count;
        return count;
    }
    BoardFixture board;
    DoorSession door;
};

TEST_F(TimeLeftTest, WarnsOnceAtThreeMinutesAndEndsAtZeroAcrossMidnight) {
    checkTimeLeft();
    EXPECT_EQ(dropFile.timeLeftSeconds, 180);
    EXPECT_EQ(warnings(), 0);
    door.clock.set("00:03:00");
    checkTimeLeft();
    EXPECT_EQ(dropFile.timeLeftSeconds, 120);
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(door.sent().ends_with(std::string(warningText) + "\r\n "));
    door.clock.set("00:04:00");
    checkTimeLeft();
    EXPECT_EQ(warnings(), 1);
    door.clock.set("00:05:00");
    EXPECT_EQ(door.runUntilEnd(checkTimeLeft), 0);
    EXPECT_EQ(dropFile.timeLeftSeconds, 0);
    EXPECT_NE(door.sent().find("Your time is up."), std::string::npos);
    EXPECT_NE(door.screen().find("\xFE Usertime expired"), std::string::npos);
}

TEST_F(TimeLeftTest, ExpiryWithoutANotimeFileStillEnds) {
    board.writeFile("TEXT/NOTIME.PCB", "");
    door.clock.set("00:06:00");
    EXPECT_EQ(door.runUntilEnd(checkTimeLeft), 0);
    EXPECT_NE(door.screen().find("\xFE Usertime expired"), std::string::npos);
}

TEST_F(TimeLeftTest, WarningAtTheFirstWaitWhenAlreadyShort) {
    door.clock.set("00:04:30");
    door.line.receiveNow("k");
    EXPECT_EQ(waitForKey(), 'k');
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TimeLeftTest, UnwatchedTimeWarnsButNeverEnds) {
    session.timeLimitWatch = 0;
    door.clock.set("01:00:00");
    checkTimeLeft();
    checkTimeLeft();
    EXPECT_LT(dropFile.timeLeftSeconds, 0);
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TimeLeftTest, TimeAddedAfterTheWarningBringsNoSecondOne) {
    door.clock.set("00:03:00");
    checkTimeLeft();
    session.timeLimitSeconds += 300;   // the sysop's PgUp
    checkTimeLeft();
    door.clock.set("00:08:00");
    checkTimeLeft();
    EXPECT_EQ(dropFile.timeLeftSeconds, 120);
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TimeLeftTest, WarningThatPagesDoesNotRepeatInsideItsOwnPrompt) {
    // The warning's lines fill the page; the more prompt's key wait checks
    // the time again while the warning is being shown.
    session.pausing = 1;
    dropFile.pageLength = 2;
    door.clock.set("00:03:00");
    door.line.receiveNow("\r\r");
    checkTimeLeft();
    EXPECT_EQ(warnings(), 1);
}

TEST(TimeLeftWrapTest, AllowanceAndUseWrapAsThirtyTwoBitCounts) {
    DoorSession door(Node::local, "10:00:00");
    session.timeLimitWatch = 0;
    session.timeLimitSeconds = -100;
    dropFile.logonTime = "bad";   // 2147483647 seconds used
    checkTimeLeft();
    EXPECT_EQ(dropFile.timeLeftSeconds, static_cast<int32_t>(static_cast<uint32_t>(-100) - 2147483647u));
}

TEST(CarrierTest, LostCarrierEndsAWatchedRemoteSession) {
    DoorSession door;
    door.line.carrierAfter(2000, false);
    EXPECT_EQ(door.runUntilEnd([] { waitForKey(); }), 0);
    EXPECT_EQ(clockText(), "10:00:02");
    EXPECT_NE(door.screen().find("\xFE Lost carrier"), std::string::npos);
}

TEST(CarrierTest, LocalSessionsAndAnUnwatchedCarrierGoOn) {
    for (int variant = 0; variant < 2; ++variant) {
        DoorSession door;
        if (variant == 0) dropFile.localMode = 1;
        else session.carrierWatch = 0;
        door.line.carrierAfter(0, false);
        door.keys.type("x", 3000);
        EXPECT_EQ(door.runUntilEnd([] { EXPECT_EQ(waitForKey(), 'x'); }), -1) << variant;
    }
}

// The sysop's terminal going away ends a local session (nobody is left) but
// not a remote one, whose caller is still on line.
TEST(CarrierTest, AGoneTerminalEndsOnlyALocalSession) {
    {
        DoorSession door(Node::local);
        door.keys.hangUpTerminal();
        EXPECT_EQ(door.runUntilEnd([] { sessionPoll(); }), 0);
        EXPECT_NE(door.screen().find("\xFE Lost carrier"), std::string::npos);
    }
    {
        DoorSession door;
        door.keys.hangUpTerminal();
        EXPECT_EQ(door.runUntilEnd([] { sessionPoll(); }), -1);
    }
}

TEST(EventPassTest, EventRunsOnceAtTheFirstPollOfItsMinute) {
    DoorSession door(Node::remote, "13:59:30");
    session.nextEventTime = "14:00";
    session.nextEventFlags = 8;           // BEEP 2
    session.nextEventArgument = "2";
    door.keys.type("x", 90 * 1000);       // at 14:01:00
    EXPECT_EQ(waitForKey(), 'x');
    EXPECT_EQ(speakerToneCount(), 2u);
    EXPECT_EQ(session.lastEventTime, "14:00");
    EXPECT_EQ(session.lastPollMinute, 1);
}

TEST(EventPassTest, MinuteWithoutAPollLetsTheEventPass) {
    DoorSession door(Node::remote, "14:01:05");
    session.lastPollMinute = 59;
    session.nextEventTime = "14:00";
    session.nextEventFlags = 8;
    session.nextEventArgument = "1";
    sessionPoll();
    EXPECT_EQ(speakerToneCount(), 0u);
    EXPECT_EQ(session.lastEventTime, "xx:xx");
}

TEST(EventPassTest, LogoffEventShowsLogoffAndEnds) {
    BoardFixture board;
    board.writeFile("TEXT/LOGOFF.PCB", "Board closes now.\r\n");
    DoorSession door(Node::remote, "14:00:10");
    doorConfig.languageTextDir[1] = board.config.languageTextDir[1];
    dropFile.language = 1;
    session.lastPollMinute = 59;
    session.nextEventTime = "14:00";
    session.nextEventFlags = 0x29;
    EXPECT_EQ(door.runUntilEnd([] { sessionPoll(); }), 0);
    EXPECT_NE(door.sent().find("Board closes now."), std::string::npos);
    EXPECT_NE(door.screen().find("\xFE Forced logoff"), std::string::npos);
}

// The status line's minutes left (columns 47-56) follow the clock in the
// once-a-minute pass, with no key pressed: at a prompt and in a chat, whose
// loop only polls while the caller is quiet.
class StatusMinutesTest : public ::testing::Test {
protected:
    StatusMinutesTest() {
        dropFile.statusLineOn = 1;
        session.timeLimitSeconds = 3600;
        drawStatusLine();
    }
    static int minutesShown() { return std::stoi(screenRowText(1).substr(46, 10)); }
    DoorSession door;
};

TEST_F(StatusMinutesTest, FollowTheClockWhileTheCallerTakesTime) {
    EXPECT_EQ(minutesShown(), 60);
    door.line.receiveAfter(4 * 60 * 1000 + 30000, "x");   // at 10:04:30, inside the inactivity limit
    EXPECT_EQ(waitForKey(), 'x');
    EXPECT_EQ(minutesShown(), 56);
}

TEST_F(StatusMinutesTest, FollowTheClockWhenOnlyThePollRuns) {
    door.clock.set("10:07:05");
    sessionPoll();
    EXPECT_EQ(dropFile.timeLeftSeconds, 53 * 60);
    EXPECT_EQ(minutesShown(), 53);
    door.clock.set("10:08:00");
    sessionPoll();
    EXPECT_EQ(minutesShown(), 52);
}

// Only a change of the figure redraws: a minute that leaves it (the sysop
// gave a minute back) leaves the rows as they were (a mark put into the
// status line stays), and with the status line off nothing is drawn.
TEST_F(StatusMinutesTest, RedrawOnlyWhenTheFigureChanges) {
    door.clock.set("10:01:00");
    session.timeLimitSeconds += 60;
    Cell row[screenColumns];
    readScreenRow(1, row);
    row[0].ch = '#';
    writeScreenRow(1, row);
    writeCellAtCursor('#', 7);
    const std::string before = screenRowText(1) + screenRowText(2) + screenRowText(3);
    sessionPoll();
    EXPECT_EQ(screenRowText(1) + screenRowText(2) + screenRowText(3), before);
    dropFile.statusLineOn = 0;
    clearStatusLine();
    door.clock.set("10:30:00");
    sessionPoll();
    EXPECT_EQ(screenRowText(1).find_first_not_of(' '), std::string::npos) << screenRowText(1);
}

class RingTest : public ::testing::Test {
protected:
    RingTest() {
        dropFile.localMode = 1;
        doorConfig.ringAlert = 1;
        keyboardFlags() = 0x70 | 0x0F;   // all three lights on, other bits set
        // Through the FOSSIL driver a ring shows as a CR waiting.
        door.line.receiveNow("\r");
    }
    DoorSession door;
};

TEST_F(RingTest, WithoutLightsOnlyThePageChangesAndTheLightsGoOff) {
    doorConfig.ringSound = 1;
    EXPECT_FALSE(sessionPoll());
    EXPECT_EQ(session.statusPage, 16);
    EXPECT_EQ(borderColour(), 0);
    EXPECT_EQ(keyboardFlags(), 0x0F);
    EXPECT_EQ(speakerToneCount(), 0u);
}

TEST_F(RingTest, LightsAndToneRunTenStepsAndEndDark) {
    doorConfig.ringLights = 1;
    doorConfig.ringSound = 1;
    sessionPoll();
    EXPECT_EQ(speakerToneCount(), 10u);
    EXPECT_EQ(speakerFrequency(), 0);
    EXPECT_EQ(borderColour(), 0);
    EXPECT_EQ(keyboardFlags(), 0x0F);
    EXPECT_EQ(session.statusPage, 16);
}

TEST_F(RingTest, WaitingKeyEndsTheChaseAndStaysWaiting) {
    doorConfig.ringLights = 1;
    doorConfig.ringSound = 1;
    door.keys.type("k");
    EXPECT_TRUE(sessionPoll());
    EXPECT_EQ(speakerToneCount(), 1u);
    EXPECT_TRUE(keyboard().keyWaiting());
}

TEST_F(RingTest, RemoteSessionsGetNoAlert) {
    dropFile.localMode = 0;
    sessionPoll();
    EXPECT_EQ(session.statusPage, 1);
}

TEST(LightsTest, EachLightChangesOnlyItsOwnBit) {
    DoorSession door(Node::local);
    keyboardFlags() = 0x8F;
    setCapsLight(true);
    EXPECT_EQ(keyboardFlags(), 0xCF);
    setNumLight(true);
    setScrollLight(true);
    EXPECT_EQ(keyboardFlags(), 0xFF);
    setCapsLight(false);
    setNumLight(false);
    setScrollLight(false);
    EXPECT_EQ(keyboardFlags(), 0x8F);
    setBorderColor(4);
    EXPECT_EQ(borderColour(), 4);
}

}  // namespace
