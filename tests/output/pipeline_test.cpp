#include "output/pipeline.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "output/output_helpers.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "testing/scripted_keyboard.h"
#include "pc/fossil_emu.h"
#include "line/line.h"
#include "line/line_filters.h"
#include "testing/scripted_line.h"
#include "output/local_screen.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"
#include "session/prompts.h"

namespace {

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshOutputDoor();
        setWindow(1, 1, 80, 25);
        installFakeClock();
        keys = &installScriptedKeyboard();
        keysBefore = keys->keysRead();
        setStringEntry(71, "Press any key");
        setStringEntry(72, "More (Y/n/ns)?");
    }
    void TearDown() override {
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }
    // Keys read since SetUp.
    size_t keysRead() const { return keys->keysRead() - keysBefore; }
    ScriptedKeyboard* keys = nullptr;
    size_t keysBefore = 0;
};

TEST_F(PipelineTest, PrintLineShowsTranslatesAndCounts) {
    printLine("@X1FHello");
    EXPECT_EQ(rowText(1), "Hello");
    EXPECT_EQ(attrAt(1, 1), 0x1F);
    EXPECT_EQ(cursorText(), "1,2");
    EXPECT_EQ(session.lineCount, 2);
    printText("ab");
    printText("cd");
    EXPECT_EQ(rowText(2), "abcd");
    EXPECT_EQ(session.lineCount, 2);
}

TEST_F(PipelineTest, LongLinesAreShownWholeAcrossPieces) {
    printLine(std::string(255, 'q'));
    EXPECT_EQ(rowText(1), std::string(80, 'q'));
    EXPECT_EQ(rowText(4), std::string(15, 'q'));
    EXPECT_EQ(cursorText(), "1,5");
}

TEST_F(PipelineTest, MorePromptComesWhenThePageIsFull) {
    session.pausing = 1;
    keys->type("\r");
    for (int i = 1; i <= 22; ++i) printLine("line");
    EXPECT_EQ(keysRead(), 0u);
    printLine("line 23");
    EXPECT_EQ(keysRead(), 1u);
    EXPECT_EQ(session.lineCount, 1);   // the key read set it to 1 as well
    EXPECT_EQ(session.pausing, 1);
    EXPECT_EQ(rowText(24), "");        // the prompt was erased
    EXPECT_EQ(cursorText(), "1,24");
}

TEST_F(PipelineTest, ShortPagesPromptAfterEveryLine) {
    for (int page : {0, 1}) {
        SetUp();
        session.pausing = 1;
        dropFile.pageLength = static_cast<uint8_t>(page);
        keys->type("\r\r");
        printLine("a");
        printLine("b");
        EXPECT_EQ(keysRead(), 2u) << page;
    }
}

TEST_F(PipelineTest, MorePromptAnswers) {
    struct Case {
        const char* typed;
        uint8_t pausing, stopDisplay;
    } cases[] = {
        {"ns\r", 0, 0}, {"NS\r", 0, 0}, {"nS\r", 0, 0}, {"n\r", 1, 1}, {"N\r", 1, 1},
        {"x\r", 1, 0},  {"Y\r", 1, 0},  {"\r", 1, 0},   {"nsx\r", 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        session.pausing = 1;
        keys->type(c.typed);
        morePrompt();
        EXPECT_EQ(session.pausing, c.pausing) << c.typed;
        EXPECT_EQ(session.stopDisplay, c.stopDisplay) << c.typed;
        EXPECT_EQ(rowText(1), "") << c.typed;
    }
}

TEST_F(PipelineTest, PausePromptWaitsForAKeyAndErasesItself) {
    keys->type("z");
    printText("ab\x01" "cd");
    EXPECT_EQ(keysRead(), 1u);
    EXPECT_EQ(rowText(1), "abcd");   // prompt first, erased, then the text
}

// A prompt text that asks for itself again would never end.
TEST_F(PipelineTest, APromptHoldingItsOwnCodeIsNotShownAgain) {
    setStringEntry(71, "Wait\x01 @PAUSE@ here");
    setStringEntry(72, "More\x01?");
    keys->type("ak\r");
    pausePrompt();
    EXPECT_EQ(keysRead(), 1u);
    session.pausing = 1;
    morePrompt();   // its control-A shows the pause prompt once
    EXPECT_EQ(keysRead(), 3u);
    EXPECT_EQ(promptGuard.inPausePrompt, 0);
    EXPECT_EQ(promptGuard.inMorePrompt, 0);
}

// The guard covers the prompt's text only: the sysop viewing a file from the
// closing prompt (Alt-V) gets the viewed file's own pause prompt.
TEST_F(PipelineTest, APromptReachedWhileAnotherWaitsIsShown) {
    keys->pressExtended(47);           // Alt-V at the pause prompt
    keys->type("NOFILE\r");           // the file to view (none there)
    keys->type("a");                   // the viewer's own pause prompt
    keys->type("b");                   // left: Alt-V ends the outer wait
    pausePrompt();
    EXPECT_EQ(keys->keysLeft(), 1u);
}

TEST_F(PipelineTest, ZeroMovesShowNothing) {
    printText("abc");
    const uint32_t changes = textScreen().changes;
    cursorLeft(0);
    eraseBack(0);
    EXPECT_EQ(textScreen().changes, changes);
    EXPECT_EQ(cursorText(), "4,1");
    eraseBack(2);
    EXPECT_EQ(rowText(1), "a");
    EXPECT_EQ(cursorText(), "2,1");
    cursorLeft(5);
    EXPECT_EQ(cursorText(), "1,1");
}

TEST_F(PipelineTest, GotoPutsRowFirst) {
    gotoXY(10, 5);
    EXPECT_EQ(cursorText(), "10,5");
    printText("@GOTOXY:5,12@Hi");
    EXPECT_EQ(cellText(12, 5, 2), "Hi");
}

TEST_F(PipelineTest, RawOutputShowsEscapesAsGlyphsAndCountsWithoutPrompting) {
    session.pausing = 1;
    dropFile.pageLength = 1;
    printRaw("\x1b[2Jab\bc");
    EXPECT_EQ(rowText(1), "\x1b[2Jac");
    printRawLine("@X1F");
    EXPECT_EQ(rowText(1), "\x1b[2Jac@X1F");
    EXPECT_EQ(session.lineCount, 2);
    EXPECT_EQ(keysRead(), 0u);
    EXPECT_EQ(cursorText(), "1,2");
}

// The caller's side: a remote session through the FOSSIL driver on a
// scripted line.
class PipelineCallerTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        closeAllLines();
        resetFossilEmulation();
        installLine(1, &line);
        doorConfig.commDriver = 1;
        doorConfig.portSpeed = 2400;
        doorConfig.comPort = 1;
        doorConfig.portDataBits = 8;
        doorConfig.portParity = 'N';
        doorConfig.portStopBits = 1;
        checkFossilDriver();
        openLink();
        dropFile.localMode = 0;
    }
    void TearDown() override {
        closeAllLines();
        resetFossilEmulation();
        PipelineTest::TearDown();
    }
    // What the caller has received (a status call flushes the driver).
    std::string received() {
        (void)carrierPresent();
        std::string out = line.sent;
        line.sent.clear();
        return out;
    }
    ScriptedLine line;
};

TEST_F(PipelineCallerTest, PiecesAreSentInOrderThenTheLineEnd) {
    received();
    printLine(std::string(255, 'p') + "@X1F");
    EXPECT_EQ(received(), std::string(255, 'p') + "\x1b[1;37;44m\r\n");
    printText("@X07@CLS@");
    EXPECT_EQ(received(), "\x1b[0;37;40m\x1b[2J\x1b[H");
}

TEST_F(PipelineCallerTest, ZeroMovesSendNothing) {
    received();
    cursorLeft(0);
    eraseBack(0);
    EXPECT_EQ(received(), "");
    eraseBack(3);
    EXPECT_EQ(received(), "\x1b[3D   \x1b[3D");
}

TEST_F(PipelineCallerTest, CursorSequencesGoToPlainCallersToo) {
    dropFile.emulation = "ASC";
    received();
    gotoXY(10, 5);
    printText("@X1Fx");
    EXPECT_EQ(received(), "\x1b[5;10Hx");
    // A negative position read from a code is written as it was read.
    printText("@GOTOXY:-1,5@");
    EXPECT_EQ(received(), "\x1b[5;-1H");
}

// A name is what a caller typed at sign-up: whatever bytes it holds, it
// reaches the caller's terminal and the local screen as text of its own
// width. A CP437 caller gets "?" for a control, a UTF-8 caller and the
// local screen the PC's glyph; no code in it is read.
struct NameCase {
    const char* what;
    std::string name;
    std::string cp437;   // what a CP437 caller receives
    std::string utf8;    // what a UTF-8 caller receives
};

TEST_F(PipelineCallerTest, NamesReachEveryTerminalAsText) {
    const NameCase cases[] = {
        {"a title change", "\x1b]0;owned\x07", "?]0;owned?", "\u2190]0;owned\u2022"},
        {"a clear screen", "\x1b[2J", "?[2J", "\u2190[2J"},
        {"a cursor report request", "\x1b[6n", "?[6n", "\u2190[6n"},
        {"backspaces and a line end", "A\b\bB\r\nC", "A??B??C", "A\u25D8\u25D8B\u266A\u25D9C"},
        {"nul, smile and delete", std::string("\0\x01\x7f", 3), "???", " \u263A\u2302"},
        {"codes", "@X1F@CLS@@HANGUP@", "@X1F@CLS@@HANGUP@", "@X1F@CLS@@HANGUP@"},
        {"PC letters", "\x80\xA5", "\x80\xA5", "\u00C7\u00D1"},
    };
    FilteredLine utf8Line(&line, false, false, true);
    for (const NameCase& c : cases) {
        for (bool utf8 : {false, true}) {
            closeAllLines();
            resetFossilEmulation();
            installLine(1, utf8 ? static_cast<Line*>(&utf8Line) : &line);
            openLink();
            dropFile.userName = c.name;
            for (bool asData : {false, true}) {
                freshScreen(25);
                resetAnsiState();
                received();
                printText("@X1F[");
                if (asData) printData(c.name);
                else printText("@USERNAME@");
                printText("]");
                EXPECT_EQ(received(), "\x1b[1;37;44m[" + (utf8 ? c.utf8 : c.cp437) + "]")
                    << c.what << (utf8 ? ", UTF-8" : ", CP437") << (asData ? ", printData" : ", @USERNAME@");
                EXPECT_EQ(rowText(1), "[" + c.name + "]") << c.what;
                EXPECT_EQ(attrAt(1, 2), 0x1F) << c.what;
                EXPECT_EQ(cursorText(), std::to_string(c.name.size() + 3) + ",1") << c.what;
            }
        }
    }
    closeAllLines();
}

// A telnet caller whose window height is known: the page is that height
// less one, unless the drop file's 24 is smaller.
TEST_F(PipelineCallerTest, TheWindowHeightShortensThePage) {
    struct Case {
        int rows;
        int promptAtLine;
    } cases[] = {{12, 10}, {2, 1}, {25, 23}, {60, 23}, {0, 23}};
    for (const Case& c : cases) {
        closeAllLines();
        resetFossilEmulation();
        ScriptedLine raw;
        FilteredLine telnet(&raw, false, true, false);
        installLine(1, &telnet);
        checkFossilDriver();
        openLink();
        const std::string size{'\xFF', '\xFA', '\x1F', 0, 80, 0, static_cast<char>(c.rows), '\xFF', '\xF0'};
        raw.receiveNow("\xFF\xFB\x1F" + size);
        (void)charReady();
        EXPECT_EQ(callerTerminal().rows, c.rows);
        dropFile.pageLength = 24;
        session.pausing = 1;
        session.lineCount = 1;
        keys->type("\r");
        const size_t before = keysRead();
        int printed = 0;
        while (keysRead() == before && printed < 40) printLine("line " + std::to_string(++printed));
        EXPECT_EQ(printed, c.promptAtLine) << c.rows << " rows";
        closeAllLines();
    }
}

TEST_F(PipelineCallerTest, ALocalSessionSendsNothing) {
    dropFile.localMode = 1;
    received();
    printLine("local");
    printRawLine("raw");
    printRaw("x");
    EXPECT_EQ(received(), "");
    EXPECT_EQ(rowText(2), "raw");
}

}  // namespace
