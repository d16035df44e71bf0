// Substitution codes: the matching order, the values, the closing rule, the
// alignment suffixes and the actions that run while a text is translated.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "door/state.h"
#include "output/pipeline.h"
#include "output/translate.h"
#include "host/clock.h"
#include "pc/fossil_emu.h"
#include "line/line.h"
#include "testing/fake_clock.h"
#include "testing/scripted_line.h"
#include "testing/scripted_keyboard.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"

namespace {

const std::string esc = "\x1b";

std::string translated(const std::string& text) {
    Pieces pieces = translateCodes(text);
    return pieces.piece[0] + pieces.piece[1] + pieces.piece[2];
}

class MciCodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDoorState();
        installFakeClock();
        installScriptedKeyboard();
        dropFile.localMode = 1;
        dropFile.emulation = "ANS";
        dropFile.userName = "Ann";
    }
    void TearDown() override {
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }
};

struct Case {
    const char* text;
    std::function<void()> setup;
    std::string expected;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        resetDoorState();
        dropFile.emulation = "ANS";
        dropFile.userName = "Ann";
        if (c.setup) c.setup();
        EXPECT_EQ(translated(c.text), c.expected) << "text: " << c.text;
    }
}

TEST_F(MciCodesTest, NamesMatchByPrefixInTableOrder) {
    fakeClock().set(10, 5, 7);
    runCases({
        {"@userName@", {}, "Ann"},
        {"@NAME@", {}, "Ann"},
        {"@TIMELEFT@", [] { dropFile.timeLeftSeconds = 59 * 60 + 59; }, "59"},
        {"@TIME@", {}, "10:05:07"},
        // TIME, then the ordinary X, then a lone "@" that matches nothing.
        {"@TIMEX@", {}, "10:05:07X@"},
        // TIMELEFT cut off by the end of the text is not TIMELEFT.
        {"@TIMELEF", {}, "10:05:07LEF"},
        {"@PAUSEONx", {}, "x"},
        {"@RATIOTYPE@", [] { dropFile.ratioType = 2; }, "FILES"},
        {"@RATIO@", [] { dropFile.ratioType = 1; dropFile.ratio = 3; }, "3"},
        {"@UPBYTES@", [] { dropFile.uploadBytes = 1234567.0; }, "1234567"},
        {"@UPFILES@", [] { dropFile.uploadFiles = 12; }, "12"},
        {"@UPLOADS@", {}, esc + "[1ALOADS@"},
        {"@LOCATION@/@LOCATED@", [] { dropFile.userLocation = "Here"; doorConfig.boardLocation = "There"; },
         "Here/There"},
    });
}

TEST_F(MciCodesTest, ValuesOfTheCodeTable) {
    fakeClock().setDate(2005, 3, 7);
    runCases({
        {"@WHO1@|", [] { dropFile.who1 = 1; }, "YES|"},
        {"@WHO1@|", {}, "NO |"},
        {"@PROTOCOL@", {}, "None"},
        {"@PROTOCOL@", [] { dropFile.protocol = 2; doorConfig.protocolNames[2] = "Zmodem"; }, "Zmodem"},
        {"@RATIOTYPE@", {}, "NONE"},
        {"@RATIOTYPE@|", [] { dropFile.ratioType = 7; }, "|"},
        {"@RATIO@", [] { dropFile.ratioType = 4; }, "DISABLED"},
        {"@DATE@", {}, "03-07-05"},
        {"@ENTER@", {}, "\r\n"},
        {"@LEFT@@RIGHT@@UP@@DOWN@", {}, esc + "[1D" + esc + "[1C" + esc + "[1A" + esc + "[1B"},
        {"@NODE@", [] { dropFile.dropNodeNumber = 3; }, "3"},
        {"@CALLS@ @MSGLEFT@ @MSGREAD@ @CPSUP@ @CPSDOWN@",
         [] { dropFile.calls = 17; dropFile.msgLeft = -2; dropFile.msgRead = 9; dropFile.cpsUp = 1600; dropFile.cpsDown = 1700; },
         "17 -2 9 1600 1700"},
        {"@SECURITY@ @DLFILES@ @DLBYTES@",
         [] { dropFile.security = 110; dropFile.downloadFiles = 4; dropFile.downloadBytes = 2.6; }, "110 4 3"},
        {"@BOARDNAME@/@SYSOP@", [] { doorConfig.boardName = "Zorva"; doorConfig.sysopName = "Sy"; }, "Zorva/Sy"},
        {"@REALNAME@ @NETNAME@ @COMPUTER@ @SENTBY@ @LASTDATEON@",
         [] { dropFile.realName = "R"; dropFile.netName = "N"; dropFile.computer = "C"; dropFile.sentBy = "S"; dropFile.lastDateOn = "01-02-03"; },
         "R N C S 01-02-03"},
        {"@ONLINEBAUD@ @BAUDSTR@", [] { dropFile.onlineBaud = "33600"; dropFile.baudText = "33600 ARQ"; }, "33600 33600 ARQ"},
        // Conference number shown as its low 16 bits, signed.
        {"@CONFNUM@", [] { dropFile.conference = 0x12345; }, "9029"},
        {"@CONFNUM@", [] { dropFile.conference = 0x1FFFF; }, "-1"},
        {"@MCI1@", {}, ""},
        {"@MCI", {}, ""},
        {"@HANGUP@x", {}, "x"},   // local node: nothing happens
    });
}

TEST_F(MciCodesTest, BytesAvailableBranches) {
    auto ratio = [](double up, double down, int32_t limit) {
        return [=] {
            dropFile.ratioType = 1;
            dropFile.ratio = 3;
            dropFile.uploadBytes = up;
            dropFile.downloadBytes = down;
            dropFile.byteLimit = limit;
        };
    };
    runCases({
        {"@BYTESAVAIL@", [] { dropFile.ratioType = 4; dropFile.byteLimit = 900; dropFile.bytesUsed = 250; }, "650"},
        // The difference wraps as a 32-bit value, without signed overflow.
        {"@BYTESAVAIL@", [] { dropFile.ratioType = 4; dropFile.byteLimit = INT32_MIN; dropFile.bytesUsed = 1; }, "2147483647"},
        {"@BYTESAVAIL@", [] { dropFile.ratioType = 4; dropFile.byteLimit = INT32_MAX; dropFile.bytesUsed = -1; }, "-2147483648"},
        {"@BYTESAVAIL@", ratio(100, 50, 900), "250"},
        {"@BYTESAVAIL@", ratio(100, 50, 200), "200"},
        {"@BYTESAVAIL@", ratio(100, 500, 900), "0"},
        {"@BYTESAVAIL@", ratio(100, 300, 900), "0"},
        {"@BYTESAVAIL@", ratio(100.4, 50, 900), "251"},
    });
}

TEST_F(MciCodesTest, ClosingRuleDependsOnTheValue) {
    runCases({
        {"@NAME@!", {}, "Ann!"},
        {"@NAME !", {}, "Ann !"},
        {"@NAME!", {}, "Ann!"},
        // An empty value swallows the next character, whatever it is...
        {"[@PHONE x]", {}, "[x]"},
        {"[@PHONEyx]", {}, "[x]"},
        {"[@PHONE@x]", {}, "[x]"},
        // ...but keeps a colon, which may open a suffix.
        {"[@PHONE:x]", {}, "[:x]"},
        {"[@PHONE@:A10@]", {}, "[          ]"},
        {"[@PHONE:A10@]", {}, "[          ]"},
        // HANGUP and GOTOXY: give 0 as well.
        {"@HANGUP x", {}, "x"},
        // A lone "@" and stray ones pass through.
        {"@", {}, "@"},
        {"a@b.com", {}, "a@b.com"},
        {"@@", {}, "@@"},
        {"100% @ home", {}, "100% @ home"},
    });
}

TEST_F(MciCodesTest, InsertedTextIsNotTranslatedAgain) {
    runCases({
        {"@USERNAME@", [] { dropFile.userName = "@X1F@CLS@@NAME@:B9@"; }, "@X1F@CLS@@NAME@:B9@"},
        {"<@NAME@>", [] { dropFile.userName = std::string("a\x01" "b"); }, "<a\x01" "b>"},
    });
}

// Each character of the pieces as '#' when it came from the BBS's data, '.'
// when it is the door's own.
std::string dataMarks(const Pieces& pieces) {
    std::string marks;
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < pieces.piece[p].size(); ++i) marks += pieces.data[p][i] ? '#' : '.';
    return marks;
}

// What a code takes from the files stays data through the alignment
// suffixes; the door's own sequences, the clock and the text around them
// never are.
TEST_F(MciCodesTest, ValuesFromTheFilesAreMarkedAsData) {
    struct MarkCase {
        const char* text;
        const char* shown;
        const char* marks;
    };
    const MarkCase cases[] = {
        {"<@NAME@>", "<Ann>", ".###."},
        {"@USERNAME:B5@|", "  Ann|", "#####."},
        {"@USERNAME@:A5@|", "Ann  |", "###...",},
        {"x@USERNAME:A2@|", "xAn|", ".##."},
        {"@NAME@@:B5@|", "A  Ann|", "######."},
        {"@CALLS@ @LEFT@", "0 \x1b[1D", "#....."},
        {"@TIME@", "10:00:00", "........"},
    };
    for (const MarkCase& c : cases) {
        resetDoorState();
        dropFile.userName = "Ann";
        fakeClock().set(10, 0, 0);
        const Pieces pieces = translateCodes(c.text);
        EXPECT_EQ(pieces.piece[0], c.shown) << c.text;
        EXPECT_EQ(dataMarks(pieces), c.marks) << c.text;
    }
    // Across pieces: the second name went whole into piece 2.
    dropFile.userName = std::string(200, 'n');
    const Pieces pieces = translateCodes("<@USERNAME@@USERNAME@>");
    EXPECT_EQ(dataMarks(pieces), "." + std::string(200, '#') + std::string(200, '#') + ".");
    EXPECT_EQ(pieces.data[1].count(), 200u);
}

TEST_F(MciCodesTest, AlignmentSuffixes) {
    runCases({
        {"@USERNAME:B10@", {}, "       Ann"},
        {"@USERNAME@:B10@", {}, "       Ann"},
        {"@USERNAME@:A10@|", {}, "Ann       |"},
        {"@USERNAME:a10@|", {}, "Ann       |"},
        {"@USERNAME:A2@|", {}, "An|"},
        {"@USERNAME:B2@|", {}, "An|"},
        {"@USERNAME:A3@|", {}, "Ann|"},
        {"@USERNAME:B0@|", {}, "|"},
        {"x@USERNAME:B5@y", {}, "x  Anny"},
        {"@CALLS@:A6@|", [] { dropFile.calls = 42; }, "42    |"},
        {"@CALLS:B6@|", [] { dropFile.calls = 42; }, "    42|"},
        {"@USERNAME: B5@", {}, "Ann: B5@"},   // not a suffix letter
        {"@USERNAME:B 5@", {}, "  Ann"},      // leading blanks read as a number
        // A suffix after plain text is no suffix.
        {"Note:A5@", {}, "Note:A5@"},
        {"@NAME@ :A5@", {}, "Ann :A5@"},
        // The width is read as a 16-bit number: 65536 is 0, $FFFF is -1 and
        // 99999 is -31073, so nothing of the value is kept, and ":A" takes
        // the excess over that width from the piece when it holds that many.
        {"@USERNAME:A65536@|", {}, "|"},
        {"x@USERNAME:B$FFFF@|", {}, "x|"},
        {"xy@USERNAME:A$FFFF@|", {}, "x|"},
        {"x@USERNAME:A99999@|", {}, "xAnn|"},
    });
}

TEST_F(MciCodesTest, MalformedSuffixShowsEachCharacterOnce) {
    runCases({
        {"@USERNAME:Axy@z", {}, "Ann:Axy@z"},
        {"@USERNAME:A@z", {}, "Ann:A@z"},
        {"@USERNAME:B123456@", {}, "Ann:B123456@"},
        {"@USERNAME:B12", {}, "Ann:B12"},
        {"@USERNAME:B", {}, "Ann:B"},
        {"@USERNAME:A5x@|", {}, "Ann:A5x@|"},
        {"@NAME:A:A5@", {}, "Ann:A:A5@"},
        // The "@" that ends a bad width opens the next code as usual.
        {"@USERNAME:Bx@NAME@", {}, "Ann:BxAnn"},
        {"@PHONE:Ax@|", {}, ":Ax@|"},
    });
}

TEST_F(MciCodesTest, SuffixNeverCutsIntoColourOrClearScreen) {
    const std::string white = esc + "[1;37;44m";
    runCases({
        {"@USERNAME@@X1F:B10@", {}, "Ann" + white + ":B10@"},
        {"@USERNAME@@X1F:A2@", {}, "Ann" + white + ":A2@"},
        {"@USERNAME@@CLS@:A5@", {}, "Ann" + esc + "[0;37;40m" + esc + "[2J" + esc + "[H:A5@"},
        // An unknown code after the colour keeps the colour out of reach too.
        {"@USERNAME@@X1F@:B9@", {}, "Ann" + white + "@:B9@"},
        // A plain caller gets no colour sequence, so nothing stands between.
        {"@USERNAME@@X1F:B10@", [] { dropFile.emulation = "ASC"; }, "       Ann"},
        // The colour before the code is not in the way.
        {"@X1F@USERNAME:B5@", {}, white + "  Ann"},
        // Codes whose mark is not their own length would reach back into
        // the colour before them: MCI keeps the starting mark 1, PAUSEON
        // the name's 3, DELAY sets 5.
        {"@X1F@MCI1@:B3@|", {}, white + ":B3@|"},
        {"@USERNAME@@X1F@PAUSEON@:B5@|", {}, "Ann" + white + ":B5@|"},
        {"@X1F@DELAY@:B9@|", {}, white + ":B9@|"},
        // Padding alone takes nothing back, so it is done.
        {"@X1F@DELAY@:A9@|", {}, white + "    |"},
    });
}

// An unknown code opens a code like a known one: a suffix after it aligns
// the last code's text by the marks the plain text and the code left.
TEST_F(MciCodesTest, SuffixAfterAnUnknownCode) {
    runCases({
        // After plain text the mark is 0 and nothing was inserted yet.
        {"Note @:A5@|", {}, "Note @     |"},
        {"Note @:B3@|", {}, "Note @   |"},
        // At the start the mark is 1: ":B" takes back the "@" itself.
        {"@:B3@|", {}, "  |"},
        // Straight after a code the code's own mark and text count.
        {"@NAME@@:B5@|", {}, "A  Ann|"},
    });
}

TEST_F(MciCodesTest, InsertedValuesAreCutToWhatThePiecesHold) {
    dropFile.userName = std::string(200, 'n');
    Pieces pieces = translateCodes("@USERNAME@@USERNAME@@USERNAME@@USERNAME@");
    EXPECT_EQ(pieces.piece[0].size(), 200u);
    EXPECT_EQ(pieces.piece[1].size(), 200u);
    EXPECT_EQ(pieces.piece[2].size(), 255u);

    resetDoorState();
    dropFile.userName = "Ann";
    pieces = translateCodes("@USERNAME:A30000@");
    EXPECT_EQ(pieces.piece[0], "Ann");
    EXPECT_EQ(pieces.piece[2], std::string(255, ' '));
}

TEST_F(MciCodesTest, DelaysRunDuringTranslation) {
    EXPECT_EQ(translated("@DELAY@@DELAY@@DELAY@Hi"), "Hi");
    EXPECT_EQ(fakeClock().sleptMs(), 300u);
}

// What went before a DELAY reaches the caller before the wait, so the pacing
// of a display file shows on the caller's screen.
TEST_F(MciCodesTest, DelaySendsWhatWentBeforeItFirst) {
    ScriptedLine line;
    closeAllLines();
    resetFossilEmulation();
    installLine(1, &line);
    doorConfig.commDriver = 1;
    doorConfig.comPort = 1;
    doorConfig.portSpeed = 2400;
    openLink();
    sendLine("A");
    uint64_t before = monotonicMs();
    EXPECT_EQ(translated("@DELAY@B"), "B");
    EXPECT_EQ(line.sent, "A\r\n");
    ASSERT_FALSE(line.transmitTimes.empty());
    EXPECT_EQ(line.transmitTimes.front(), before);
    closeAllLines();
    resetFossilEmulation();
}

TEST_F(MciCodesTest, PauseWaitsForAKeyBeforeTheText) {
    scriptedKeyboard().type("x");
    EXPECT_EQ(translated("@PAUSE@Go"), "Go");
    EXPECT_EQ(scriptedKeyboard().keysRead(), 1u);
}

TEST_F(MciCodesTest, PauseOnAndOffSetPausingAndTheCounter) {
    session.lineCount = 9;
    translated("@PAUSEON@");
    EXPECT_EQ(session.pausing, 1);
    EXPECT_EQ(session.lineCount, 0);
    session.lineCount = 9;
    translated("@PAUSEOFF@");
    EXPECT_EQ(session.pausing, 0);
    EXPECT_EQ(session.lineCount, 0);
    // They leave the length mark alone: an empty value before still
    // swallows a blank after them.
    EXPECT_EQ(translated("@PHONE@@PAUSEON x"), "x");
}

// With a page of 5 lines the more prompt comes when the counter reaches 5:
// after a key read (counter 1) on the 4th line, after PAUSEON (counter 0)
// on the 5th.
TEST_F(MciCodesTest, PauseOnCountsLinesFromZero) {
    auto linesUntilPrompt = [](const std::string& first) {
        scriptedKeyboard().clear();
        scriptedKeyboard().type("\r");
        size_t before = scriptedKeyboard().keysRead();
        printLine(first);
        for (int line = 2; line <= 10; ++line) {
            if (scriptedKeyboard().keysRead() != before) return line - 1;
            printLine("text");
        }
        return 0;
    };
    textMode3(25);
    dropFile.pageLength = 5;
    session.pausing = 1;
    session.lineCount = 1;
    EXPECT_EQ(linesUntilPrompt("text"), 4);
    session.pausing = 0;
    session.lineCount = 1;
    EXPECT_EQ(linesUntilPrompt("@PAUSEON@text"), 5);
}

// HANGUP drops the line at once on a node with a port; the text goes on.
TEST_F(MciCodesTest, HangUpDropsTheLineOnlyWithAPort) {
    ScriptedLine line;
    closeAllLines();
    resetFossilEmulation();
    installLine(1, &line);
    doorConfig.commDriver = 1;
    doorConfig.comPort = 1;
    doorConfig.portSpeed = 2400;
    openLink();
    line.controls.clear();
    EXPECT_EQ(translated("@HANGUP@after"), "after");
    ASSERT_FALSE(line.controls.empty());
    EXPECT_EQ(line.controls.front().line, "DTR");
    EXPECT_FALSE(line.controls.front().on);

    line.controls.clear();
    doorConfig.portSpeed = 0;
    EXPECT_EQ(translated("@HANGUP@after"), "after");
    EXPECT_TRUE(line.controls.empty());
    closeAllLines();
    resetFossilEmulation();
}

TEST_F(MciCodesTest, GotoXYMovesBeforeAnyTextOfTheSameCall) {
    dropFile.pageLength = 24;
    session.screenRows = 25;
    for (const char* text : {"@GOTOXY:5,12@Hello", "Hello@GOTOXY:5,12@"}) {
        textMode3(25);
        printText(text);
        EXPECT_EQ(screenRowText(12).substr(4, 5), "Hello") << text;
        EXPECT_EQ(textScreen().cursorRow, 12) << text;
        EXPECT_EQ(textScreen().cursorCol, 10) << text;
    }
    // The closing "@" is taken; what follows stays.
    EXPECT_EQ(translated("@GOTOXY:1,2@x"), "x");
    // Not a number: position 0.
    EXPECT_EQ(translated("@GOTOXY:ab,cd@x"), "x");
    EXPECT_EQ(translated("@GOTOXY:"), "");
}

}  // namespace
