// Events: choosing the next event from EVENTS.<node>, the keyword classes,
// running an event, and its status text.
#include <gtest/gtest.h>

#include <string>

#include "door/state.h"
#include "pc/keyboard.h"
#include "session/events.h"
#include "session/session_watch.h"
#include "support/board_fixture.h"
#include "support/door_session.h"

namespace {

// The kind's part of the status text, padded to 36.
std::string padded(const std::string& text) {
    // Appending 36 blanks first means substr finds enough characters even for an empty text. A
    // longer text is cut at 36.
    return (text + std::string(36, ' ')).substr(0, 36);
}

// Puts the door on node 3 at 10:15:20, so that minute is "now" unless a test sets the clock. The
// board supplies the files on disk, and the constructor points the door's global configuration at
// them.
class EventsTest : public ::testing::Test {
protected:
    EventsTest() : door(Node::remote, "10:15:20") {
        doorConfig.dataPath = board.config.dataPath;
        doorConfig.languageTextDir[1] = board.config.languageTextDir[1];
        doorConfig.offHookCommand = "ATM0H1";
        // Has to agree with the EVENTS.3 name that events() writes, because the node number picks
        // the file.
        dropFile.dropNodeNumber = 3;
    }
    void events(const std::string& text) { board.writeFile("DATA/EVENTS.3", text); }
    // In the flags byte the low four bits are the kind, 0x10 is class No, 0x20 is class Yes and
    // neither is Both. 0x80 means off hook and 0x40 on hook. So 0x29 is kind 9 (logoff) with class
    // Yes.
    void expectNext(const std::string& time, uint8_t flags, const std::string& argument) {
        EXPECT_EQ(session.nextEventTime, time);
        EXPECT_EQ(session.nextEventFlags, flags);
        EXPECT_EQ(session.nextEventArgument, argument);
    }
    BoardFixture board;
    DoorSession door;
};

TEST_F(EventsTest, NearestTimeAheadIsChosen) {
    // The winner stands last in the file, so distance decides and not position: 10:30 is 15
    // minutes ahead, 12:00 is 105, and 10:00 has already passed today.
    events("10:00 RESET\r\n12:00 TYPE NEWS\r\n10:30 BEEP 3\r\n");
    loadNextEvent();
    expectNext("10:30", 8, "3");
    EXPECT_EQ(nextEventText(), padded("10:30 Beep 3 ") + "  -    " + " " + " Both ");
    EXPECT_EQ(nextEventText().size(), 50u);
}

TEST_F(EventsTest, NearestTimeWrapsAtMidnight) {
    door.clock.set("23:50:00");
    // Seen from 23:50, 23:55 is 5 minutes ahead and 00:10 is 20. Comparing the bare times would
    // wrongly favour 00:10.
    events("00:10 RESET\r\n23:55 RUN MAINT\r\n");
    loadNextEvent();
    expectNext("23:55", 0x17, "MAINT");
}

TEST_F(EventsTest, TieGoesToTheLaterLineAndTheRunOneIsSkippedAfter) {
    events("; comment\r\n\r\n11:00 BEEP 1\r\n11:00 BEEP 2\r\n12:00 RESET\r\n");
    loadNextEvent();
    expectNext("11:00", 8, "2");
    door.clock.set("11:00:05");
    runDueEvent();
    loadNextEvent();
    // The RESET line brings no argument and the old one is not cleared, so the "2" of the beep
    // stays.
    expectNext("12:00", 0x11, "2");
}

TEST_F(EventsTest, CurrentMinuteIsNeverChosen) {
    // The clock stands at 10:15:20, so the first line is zero minutes away and does not qualify.
    events("10:15 RESET\r\n10:20 LOGOFF\r\n");
    loadNextEvent();
    expectNext("10:20", 0x29, "");
}

TEST_F(EventsTest, MissingFileOrNoQualifyingLineChangesNothing) {
    loadNextEvent();
    // Midnight with flags 1 is the placeholder a session starts with. No events file has been
    // written at this point.
    expectNext("00:00", 1, "");
    events("; only a comment\r\n10:15 RESET\r\n");
    loadNextEvent();
    expectNext("00:00", 1, "");
}

TEST_F(EventsTest, BadlyTimedLineOnlyWhenNothingElseQualifies) {
    // The hour has one digit. Such a line is taken as it stands when it is alone, but loses to a
    // well-formed time however far ahead that is.
    events("9:30 RESET\r\n");
    loadNextEvent();
    expectNext("9:30", 0x11, "");
    events("9:30 RESET\r\n11:00 BEEP 1\r\n");
    loadNextEvent();
    expectNext("11:00", 8, "1");
}

// Keywords act in order of appearance. RESET gives 0x11, and a following OFFHOOK clears the kind,
// keeps the class and adds 0x80, giving 0x90. The other way round RESET replaces everything,
// leaving 0x11. An argument keeps its case and is cut at 30 characters.
struct KeywordCase {
    const char* line;
    uint8_t flags;
    const char* argument;
};

// GoogleTest finds this through the type's namespace and names the failing case with it instead of
// dumping the struct's bytes.
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// EventsTest is a plain fixture, so the parameter support has to be mixed in as a second base.
class KeywordTest : public EventsTest, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(KeywordTest, KeywordsSetKindAndClass) {
    events(std::string(GetParam().line) + "\r\n");
    loadNextEvent();
    expectNext("10:30", GetParam().flags, GetParam().argument);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeywordTest,
    ::testing::Values(KeywordCase{"10:30 RESET OFFHOOK", 0x90, ""},
                      KeywordCase{"10:30 OFFHOOK RESET", 0x11, ""},
                      KeywordCase{"10:30 LOGOFF ONHOOK", 0x60, ""},
                      KeywordCase{"10:30 type news", 0x26, "news"},
                      KeywordCase{"10:30 RUNDOOR 0123456789012345678901234567890123", 0x23,
                                  "012345678901234567890123456789"},
                      KeywordCase{"10:30 CDPLAY 4", 0x04, "4"},
                      KeywordCase{"10:30 CDSTOP", 0x05, ""},
                      // the argument word is matched as a keyword too
                      KeywordCase{"10:30 TYPE LOGOFF", 0x29, "LOGOFF"},
                      KeywordCase{"10:30 BEEP", 0x08, ""},
                      KeywordCase{"10:30 SOMETHING ELSE", 0x01, ""}));

TEST_F(EventsTest, BeepCountsAndNoBeepWithoutACount) {
    for (const char* arg : {"2", "", "-1"}) {
        session.nextEventTime = "10:30";
        session.nextEventFlags = 8;
        session.nextEventArgument = arg;
        // The tone count would otherwise carry over from the previous argument. The slept time
        // does carry over, hence the difference taken below.
        resetSpeakerAndBorder();
        uint64_t before = door.clock.sleptMs();
        runDueEvent();
        unsigned expected = std::string(arg) == "2" ? 2u : 0u;
        EXPECT_EQ(speakerToneCount(), expected) << arg;
        EXPECT_EQ(door.clock.sleptMs() - before, expected * 150u) << arg;
        EXPECT_EQ(borderColour(), 4) << arg;   // stays red
    }
}

TEST_F(EventsTest, LogoffOnhookHangsUpWithoutForcedLogoff) {
    session.nextEventTime = "10:30";
    session.nextEventFlags = 0x60;
    runDueEvent();
    EXPECT_EQ(session.forcedLogoffPending, 0);
    bool dtrDropped = false;
    // One drop of DTR anywhere in the recorded changes is enough; raising it again later does not
    // undo the result.
    for (const auto& change : door.line.controls) dtrDropped |= change.line == "DTR" && !change.on;
    EXPECT_TRUE(dtrDropped);
    EXPECT_EQ(session.lastEventTime, "10:30");
    EXPECT_EQ(session.lastEventFlags, 0x60);
    EXPECT_EQ(borderColour(), 0);
}

TEST_F(EventsTest, OffhookSendsTheModemCommand) {
    // The event time is still the 00:00 placeholder while the clock says 10:15. runDueEvent does
    // not compare them; deciding that an event is due is left to its caller.
    session.nextEventFlags = 0x91;
    runDueEvent();
    EXPECT_NE(door.sent().find("ATM0H1\r"), std::string::npos);
}

TEST_F(EventsTest, LogoffSetsThePendingLogoff) {
    session.nextEventFlags = 0x29;
    // Running the event returns normally and only marks the logoff as pending. The session is not
    // ended here.
    runDueEvent();
    EXPECT_EQ(session.forcedLogoffPending, 1);
    EXPECT_EQ(borderColour(), 4);
}

TEST_F(EventsTest, TypeShowsTheLanguageFile) {
    board.writeFile("TEXT/NEWS.PCB", "Fresh news today.\r\n");
    session.nextEventFlags = 0x26;
    session.nextEventArgument = "news";
    runDueEvent();
    EXPECT_NE(door.sent().find("Fresh news today."), std::string::npos);
}

TEST_F(EventsTest, PlaceholderFallsDueAtMidnightAndReadsTheFile) {
    events("00:30 BEEP 1\r\n");
    door.clock.set("23:59:59");
    // Equal to the clock's minute, so the first poll sees no new minute and leaves the placeholder
    // alone. The poll at 00:00:01 is the one that runs it and then loads the file.
    session.lastPollMinute = 59;
    sessionPoll();
    expectNext("00:00", 1, "");
    door.clock.set("00:00:01");
    sessionPoll();
    EXPECT_EQ(session.lastEventTime, "00:00");
    expectNext("00:30", 8, "1");
    EXPECT_EQ(borderColour(), 0);
}

TEST_F(EventsTest, DoorBetweenNineAndFiveNeverReadsTheFile) {
    events("12:00 BEEP 1\r\n");
    for (int hour = 9; hour < 17; ++hour) {
        door.clock.set(hour, 30, 0);
        sessionPoll();
    }
    // The file is read after the placeholder has run, and that waits for midnight. With polls at
    // 9:30 to 16:30 only, the 12:00 line is never loaded.
    expectNext("00:00", 1, "");
}

// The text is 50 characters: 36 for time, kind and argument, 7 for the hook, a blank and 6 for the
// class. The long offline door entry has 38 characters before padding and loses its last two, so
// the hook column stays put. A kind without a name, such as 0x0C, shows the time alone.
struct TextCase {
    uint8_t flags;
    const char* argument;
    const char* kindText;   // time, kind and argument, before the padding
    const char* rest;       // hook, blank and class
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "flags " << static_cast<int>(c.flags) << " \"" << c.argument << '"';
}

class StatusTextTest : public EventsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(StatusTextTest, KindHookAndClass) {
    session.nextEventTime = "12:00";
    session.nextEventFlags = GetParam().flags;
    session.nextEventArgument = GetParam().argument;
    EXPECT_EQ(nextEventText(), padded(GetParam().kindText) + GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatusTextTest,
    ::testing::Values(TextCase{0x90, "", "12:00 No Event ", "Offhook  No   "},
                      TextCase{0x60, "", "12:00 No Event ", "Onhook   Yes  "},
                      TextCase{0x11, "", "12:00 BBS Reset ", "  -      No   "},
                      TextCase{0x02, "", "12:00 Exit BBS ", "  -      Both "},
                      TextCase{0x23, "DOOR1", "12:00 Online Door DOOR1 ", "  -      Yes  "},
                      TextCase{0x04, "7", "12:00 Cd Start Track:7 ", "  -      Both "},
                      TextCase{0x05, "", "12:00 Cd Stop", "  -      Both "},
                      TextCase{0x26, "NEWS", "12:00 Type NEWS ", "  -      Yes  "},
                      TextCase{0x17, "MAINTENANCE-RUN-OF-THE-NIGHT", "12:00 Offline Door MAINTENANCE-RUN-OF-",
                               "  -      No   "},
                      TextCase{0x29, "", "12:00 Forced Logoff ", "  -      Yes  "},
                      TextCase{0x0C, "", "12:00", "  -      Both "}));

}  // namespace
