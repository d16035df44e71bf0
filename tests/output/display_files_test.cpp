// Display files: which form is chosen, how the text is cut into pieces and
// lines, and the page-pausing settings left behind.
#include "output/display_files.h"

#include <gtest/gtest.h>

#include <string>

#include "door/state.h"
#include "output/output_helpers.h"
#include "output/pipeline.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "testing/scripted_keyboard.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"

namespace {

// Each test gets its own board directory and starts as an ASC caller with access group A01, so a
// request without an extension resolves to .PCB or .ASC unless the test changes the emulation.
// Pausing and the line counter live in the shared session, so a test that depends on them sets
// them itself.
class DisplayFilesTest : public ::testing::Test {
protected:
    BoardFixture board;
    // Set by SetUp to the installed keyboard; tests queue answers on it and compare its read
    // counts to prove whether a prompt came.
    ScriptedKeyboard* keys = nullptr;

    void SetUp() override {
        freshOutputDoor();
        setWindow(1, 1, 80, 25);
        installFakeClock();
        keys = &installScriptedKeyboard();
        dropFile.confAccess = "A01";
        dropFile.emulation = "ASC";
        dropFile.logonTime = "00:00:00";
        session.timeLimitSeconds = 3600;
        setStringEntry(72, "More?");
    }
    void TearDown() override {
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }

    // The bytes carry their own line ends, since which line end a file uses decides how it is
    // shown.
    void file(const std::string& name, const std::string& bytes) { board.writeFile("TEXT/" + name, bytes); }
    // The DOS form of a name in the text directory.
    std::string text(const std::string& name) const { return board.textDir + "\\" + name; }
    static std::string screen() { return dumpScreen(); }
    // Searches the screen as it stands now, so a line that has scrolled off the top counts as not
    // shown.
    static bool shows(const std::string& what) { return dumpScreen().find(what) != std::string::npos; }
};

// An empty expected form means displayFile must return false and leave row 1 blank. The last row
// asks in lower case, both for the name and the emulation, and must still find NEWS.PCB.
TEST_F(DisplayFilesTest, PcbIsForEverybodyTheOthersGoByEmulation) {
    const struct { const char* forms; const char* emulation; const char* request; const char* shown; } cases[] = {
        {"PCB ANS ASC", "ASC", "NEWS", "PCB"},
        {"PCB ANS ASC", "ANS", "NEWS", "PCB"},
        {"ANS ASC", "ASC", "NEWS", "ASC"},
        {"ANS ASC", "ANS", "NEWS", "ANS"},
        {"ANS", "ASC", "NEWS", ""},            // .ANS is never chosen for an ASC caller
        {"ANS ASC", "ASC", "NEWS.ANS", "ANS"},  // a given extension is used as it is
        {"PCB ANS ASC", "ans", "news", "PCB"},
    };
    for (const auto& c : cases) {
        // A new board for each case, so forms written for an earlier case cannot be picked up.
        BoardFixture fresh;
        const std::string forms = c.forms;
        for (const char* form : {"PCB", "ANS", "ASC"}) {
            // Each file holds the name of its own form, so the text on row 1 tells which one was
            // opened.
            if (forms.find(form) != std::string::npos) fresh.writeFile(std::string("TEXT/NEWS.") + form, std::string("FORM ") + form + "\r\n");
        }
        freshScreen(25);
        dropFile.emulation = c.emulation;
        const bool shown = displayFile(fresh.textDir + "\\" + c.request);
        EXPECT_EQ(shown, *c.shown != '\0') << c.forms << " " << c.emulation;
        EXPECT_EQ(rowText(1), *c.shown != '\0' ? std::string("FORM ") + c.shown : "") << c.forms << " " << c.emulation;
    }
}

// With access A01 a request for BULLALL can mean BULLA01. displayFile settles on the group's file
// first and then needs a form that suits the caller, so BULLA01.ANS hides BULLALL.ASC from an ASC
// caller. displayFilePlain takes BULLALL.PCB ahead of BULLA01.ASC, and is not held up by
// BULLA01.ANS.
TEST_F(DisplayFilesTest, AccessGroupFilesAreChosenDifferentlyByTheTwoForms) {
    // forms present; what displayFile and displayFilePlain show for BULLALL.
    const struct { const char* files; const char* translated; const char* plain; } cases[] = {
        {"BULLA01.ASC BULLALL.PCB", "BULLA01.ASC", "BULLALL.PCB"},
        {"BULLALL.ASC", "BULLALL.ASC", "BULLALL.ASC"},
        {"BULLA01.PCB", "BULLA01.PCB", "BULLA01.PCB"},
        {"BULLA01.ANS BULLALL.ASC", "", "BULLALL.ASC"},   // the group wins, then .ASC is missing
        {"", "", ""},
    };
    for (const auto& c : cases) {
        BoardFixture fresh;
        const std::string files = c.files;
        for (const char* name : {"BULLA01.ASC", "BULLA01.PCB", "BULLA01.ANS", "BULLALL.PCB", "BULLALL.ASC"}) {
            if (files.find(name) != std::string::npos) fresh.writeFile(std::string("TEXT/") + name, std::string(name) + "\r\n");
        }
        // Both functions run against the same directory, so a different result comes from the
        // choice of file alone.
        for (const bool plain : {false, true}) {
            freshScreen(25);
            const std::string request = fresh.textDir + "\\" + (plain ? "bullall" : "BULLALL");
            const bool shown = plain ? displayFilePlain(request) : displayFile(request);
            const std::string expected = plain ? c.plain : c.translated;
            EXPECT_EQ(shown, !expected.empty()) << files << (plain ? " plain" : " translated");
            EXPECT_EQ(rowText(1), expected) << files << (plain ? " plain" : " translated");
        }
    }
}

TEST_F(DisplayFilesTest, LineEndsFollowTheFile) {
    file("CRLF.ASC", "one\r\ntwo\r\nthree\r\n");
    session.pausing = 1;
    EXPECT_TRUE(displayFile(text("CRLF")));
    EXPECT_EQ(rowText(1), "one");
    EXPECT_EQ(rowText(3), "three");
    EXPECT_EQ(cursorText(), "1,4");
    // One for each of the three line ends, on top of a counter that started at 1.
    EXPECT_EQ(session.lineCount, 4);

    freshScreen(25);
    session.pausing = 0;
    session.lineCount = 1;
    file("OPEN.ASC", "one\r\ntwo\r\nthree");
    EXPECT_TRUE(displayFile(text("OPEN")));
    EXPECT_EQ(rowText(3), "three");
    EXPECT_EQ(cursorText(), "6,3");   // no line end after the last line

    // displayFile drops a bare line feed instead of ending the line: eleven letters run together
    // and the cursor stops at column 12. displayFilePlain does treat it as a line end, as the
    // plain-file test below shows.
    freshScreen(25);
    file("BARELF.ASC", "one\ntwo\nthree\n");
    EXPECT_TRUE(displayFile(text("BARELF")));
    EXPECT_EQ(rowText(1), "onetwothree");
    EXPECT_EQ(cursorText(), "12,1");
}

TEST_F(DisplayFilesTest, CodesAreTranslatedAndSentInPieces) {
    dropFile.emulation = "ANS";
    file("COLOUR.ANS", "@X1Fblue@X07 and \x1b[1;31mred\x1b[0m\r\n");
    dropFile.userName = "ALICE";
    file("NAME.PCB", "Hello @USERNAME@!\r\n");
    EXPECT_TRUE(displayFile(text("COLOUR")));
    EXPECT_EQ(rowText(1), "blue and red");
    EXPECT_EQ(attrAt(1, 1), 0x1F);
    // "blue and " fills nine columns, so column 10 is the "r" of red, coloured by the file's own
    // escape sequence rather than by an @X code.
    EXPECT_EQ(attrAt(1, 10), 0x0C);
    EXPECT_TRUE(displayFile(text("NAME")));
    EXPECT_EQ(rowText(2), "Hello ALICE!");
}

TEST_F(DisplayFilesTest, LongLinesLoseNothing) {
    std::string line;
    for (int i = 0; i < 1000; ++i) line += static_cast<char>('a' + i % 26);
    file("LONG.ASC", line + "\r\nnext\r\n");
    EXPECT_TRUE(displayFile(text("LONG")));
    std::string shown;
    // 1000 characters take twelve full rows and 40 columns of a thirteenth, which is why the next
    // line belongs on row 14.
    for (int r = 1; r <= 13; ++r) shown += cellText(r, 1, 80);
    EXPECT_EQ(shown.substr(0, 1000), line);
    EXPECT_EQ(rowText(14), "next");
}

TEST_F(DisplayFilesTest, AMegabyteLineWithoutEndIsShownWhole) {
    std::string line;
    line.reserve(1 << 20);
    // The letters repeat every 23 characters, out of step with the 80 columns, so neighbouring
    // rows differ and cannot be mistaken for each other.
    for (int i = 0; i < (1 << 20); ++i) line += static_cast<char>('A' + i % 23);
    file("HUGE.ASC", line);
    EXPECT_TRUE(displayFile(text("HUGE")));
    // The screen keeps the tail; its alignment shows that no character was
    // lost or added on the way.
    const size_t total = line.size();
    // 1048576 leaves 16 after division by 80, so the cursor must stand at column 17 of the bottom
    // row.
    const size_t onLastRow = total % 80;
    EXPECT_EQ(cursorText(), std::to_string(onLastRow + 1) + ",25");
    EXPECT_EQ(cellText(25, 1, static_cast<int>(onLastRow)), line.substr(total - onLastRow));
    EXPECT_EQ(cellText(24, 1, 80), line.substr(total - onLastRow - 80, 80));
}

TEST_F(DisplayFilesTest, ControlZEndsTheFileAndOtherBytesAreShown) {
    // The literal is split after \x1A because the "a" and "f" of "after" are hex digits and would
    // be read as part of the escape.
    file("BIN.ASC", std::string("glyphs \xB0\xB1\xDB\x02\x03 end\r\nlast\r\n\x1A" "after\r\n", 31));
    EXPECT_TRUE(displayFile(text("BIN")));
    EXPECT_EQ(cellText(1, 1, 15), std::string("glyphs \xB0\xB1\xDB\x02\x03 end", 15));
    EXPECT_EQ(rowText(2), "last");
    EXPECT_FALSE(shows("after"));
}

TEST_F(DisplayFilesTest, AnUnterminatedEscapeSequenceDoesNoHarm) {
    file("CUT.ANS", "before\r\nabc\x1b[1;3");
    dropFile.emulation = "ANS";
    EXPECT_TRUE(displayFile(text("CUT")));
    EXPECT_EQ(rowText(1), "before");
    EXPECT_EQ(cellText(2, 1, 3), "abc");
    // The first file stopped in the middle of a colour sequence. Its remains must not swallow the
    // text of the next file, whose "-" cannot continue the parameters.
    file("NEXT.ANS", "-fine\r\n");
    EXPECT_TRUE(displayFile(text("NEXT")));
    EXPECT_TRUE(shows("fine"));
}

TEST_F(DisplayFilesTest, AnswerNStopsThisFileAfterTheCurrentLineOnly) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
    file("TEN.ASC", ten);
    dropFile.pageLength = 5;
    session.pausing = 1;
    keys->type("N\r");
    EXPECT_TRUE(displayFile(text("TEN")));
    EXPECT_TRUE(shows("line 4"));
    EXPECT_FALSE(shows("line 5"));
    EXPECT_EQ(session.stopDisplay, 0);

    freshScreen(25);
    keys->type("\r\r");
    EXPECT_TRUE(displayFile(text("TEN")));
    EXPECT_EQ(keys->keysLeft(), 0u);
    EXPECT_TRUE(shows("line 10"));
}

TEST_F(DisplayFilesTest, WithoutPausingAFileScrollsThenTextAfterItIsPaged) {
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += "row " + std::to_string(i) + "\r\n";
    file("FORTY.ASC", forty);
    session.pausing = 0;
    // An arbitrary count, to show that displayFile puts the counter back to 1 itself.
    session.lineCount = 7;
    const size_t before = keys->keysRead();
    EXPECT_TRUE(displayFile(text("FORTY")));   // a more prompt would wait here
    EXPECT_EQ(keys->keysRead(), before);
    EXPECT_TRUE(shows("row 40"));
    EXPECT_EQ(session.pausing, 1);
    EXPECT_EQ(session.lineCount, 1);
    keys->type("\r");
    // From 1, 23 lines bring the counter to the page of 24, which makes one prompt and reads one
    // key.
    for (int i = 1; i <= 23; ++i) printLine("after");
    EXPECT_EQ(keys->keysRead(), before + 1);
}

// Pausing is switched back on even when no file is found, so a caller who turned it off for one
// file does not lose it for the text that follows.
TEST_F(DisplayFilesTest, MissingOrSwitchedOffFilesShowNothing) {
    session.pausing = 0;
    session.lineCount = 9;
    EXPECT_FALSE(displayFile(text("NOSUCH")));
    EXPECT_EQ(session.pausing, 1);
    EXPECT_EQ(session.lineCount, 1);

    session.pausing = 0;
    EXPECT_FALSE(displayFilePlain(text("NOSUCH")));
    EXPECT_EQ(session.pausing, 1);

    // With display files switched off the result is still true: the return value says false for a
    // file that was not found, not for one that was held back.
    file("SHOWN.ASC", "visible\r\n");
    session.displayFilesOff = 1;
    EXPECT_TRUE(displayFile(text("SHOWN")));
    EXPECT_TRUE(displayFilePlain(text("SHOWN")));
    EXPECT_FALSE(shows("visible"));
}

// With a page of 2 and pausing on, any paging would ask for a key almost at once. The characters
// of a line past 255 are dropped, not carried on to the next row, so "end" follows directly on row
// 8.
TEST_F(DisplayFilesTest, PlainFilesAreShownLineByLineUntranslatedAndUnpaged) {
    file("PLAIN.ASC", "@X1Fcode@ stays\r\nbare\nfeed\r\n" + std::string(300, 'p') + "\r\nend");
    dropFile.pageLength = 2;
    session.pausing = 1;
    session.lineCount = 1;
    const size_t before = keys->keysRead();
    EXPECT_TRUE(displayFilePlain(text("PLAIN")));
    EXPECT_EQ(keys->keysRead(), before);   // never a more prompt
    EXPECT_EQ(rowText(1), "@X1Fcode@ stays");
    EXPECT_EQ(attrAt(1, 1), 0x07);
    EXPECT_EQ(rowText(2), "bare");
    EXPECT_EQ(rowText(3), "feed");
    EXPECT_EQ(rowText(7), std::string(15, 'p'));   // cut at 255 = 3 * 80 + 15
    EXPECT_EQ(rowText(8), "end");
    // The counter goes up once for each of the five lines, from 1 to 6, although the long one
    // fills four screen rows. The cursor on row 9 shows that the last line gets a line end the
    // file does not have.
    EXPECT_EQ(session.lineCount, 6);
    EXPECT_EQ(cursorText(), "1,9");
}

// The flag takes effect after a line has been written, not before the file starts, so one line
// still appears. Both functions then clear it, which keeps the stop from reaching a later file.
TEST_F(DisplayFilesTest, AStopRequestedEarlierEndsTheNextFileAfterItsFirstLine) {
    file("TWO.ASC", "first\r\nsecond\r\n");
    for (const bool plain : {false, true}) {
        freshScreen(25);
        session.stopDisplay = 1;
        EXPECT_TRUE(plain ? displayFilePlain(text("TWO")) : displayFile(text("TWO")));
        EXPECT_EQ(rowText(1), "first");
        EXPECT_FALSE(shows("second")) << plain;
        EXPECT_EQ(session.stopDisplay, 0);
    }
}

}  // namespace
