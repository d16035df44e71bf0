// The line chat: start and end steps, line breaks, backspace, the
// replacements of WORDWRAP.CFG, and the session ending inside the chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chat/chat_helpers.h"
#include "chat/line_chat.h"
#include "chat/wordwrap.h"
#include "door/state.h"
#include "door/string_table.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "testing/scripted_keyboard.h"
#include "door/serial_link.h"
#include "session/key_input.h"
#include "util/text.h"

namespace {

using namespace chat_test;
using namespace std::string_literals;

// Queues the sysop's keys, and in the remote fixtures the caller's bytes as well, then runs
// lineChat and checks what it left on the screen model, in the caller's stream, in the log and in
// the node's status byte. All input has to be queued before the call, because lineChat returns
// only when a key ends the chat or the session ends under it. Sysop-only cases mostly go through
// sysopChat. Where the session may end, the call is wrapped in exitCodeOf: 0 means the session
// ended inside the chat, -1 that the chat came back to its caller.
class LineChatTest : public ChatFixture {
protected:
    // The sysop types the text, then Escape ends the chat.
    void sysopChat(const std::string& typed, uint8_t variant = 1) {
        keys.type(typed);
        keys.press(escapeKey);
        lineChat(variant);
    }
};

TEST_F(LineChatTest, StartAndEndSteps) {
    writeTextFile("CHATSTAR.PCB", "chat starts\r\n");
    writeTextFile("CHATSTA1.PCB", "chat starts again\r\n");
    writeTextFile("CHATEND.PCB", "chat ended\r\n");
    // Variant 1 opens with CHATSTAR and 2 with CHATSTA1; 9 stands for a number without a file of
    // its own and falls back to CHATSTAR.
    const struct { uint8_t variant; const char* opening; } cases[] = {
        {1, "chat starts"}, {2, "chat starts again"}, {9, "chat starts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        freshScreen(25);
        // Both flags start at 1 so that the checks below mean something: the page has to be
        // cleared by the chat, while pausing has to be back at 1 although the chat itself runs
        // unpaged.
        dropFile.userPaged = 1;
        session.pausing = 1;
        sysopChat("hi", c.variant);
        EXPECT_EQ(nodeStatus(), 17);
        EXPECT_EQ(dropFile.userPaged, 0);
        EXPECT_EQ(session.pausing, 1);
        EXPECT_EQ(rowText(1), c.opening) << dumpScreen();
        // The closing file follows the chat text where it stands.
        EXPECT_EQ(rowText(2), "hichat ended");
        // Column 1 of row 2 is the "h" the sysop typed, so this checks the typing colour and not
        // the colour of the closing file.
        EXPECT_EQ(attrAt(2, 1), sysopColour);
    }
}

// F1, F2 and F3 start a chat from any key wait; afterwards the wait gives
// CR, so a line being typed ends with what it holds.
TEST_F(LineChatTest, AChatStartedDuringALineInputEndsTheLine) {
    writeTextFile("CHATSTAR.PCB", "variant one\r\n");
    writeTextFile("CHATSTA1.PCB", "variant two\r\n");
    writeTextFile("SPLIT.PCB", "@CLS@frame");
    // The first two keys open the line chat with its two opening files, the third the split chat,
    // recognised by the text of SPLIT.PCB.
    const struct { uint8_t scan; const char* shown; } cases[] = {
        {scanF1, "variant one"}, {scanF2, "variant two"}, {uint8_t{61}, "frame"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scan));
        freshScreen(25);
        // The keyboard is shared by the three cases, so the flag is put back to let each Escape
        // take its own copy of the screen.
        keys.taken = false;
        keys.type("ab");
        keys.pressExtended(c.scan);
        // This key is read by the chat that has just started and not by the line input, which is
        // why the input returns "ab" without it.
        keys.type("z");
        keys.press(escapeKey);
        EXPECT_EQ(lineInput(10), "ab");
        EXPECT_EQ(keys.keysLeft(), 0u);
        showScreenAtEscape();
        EXPECT_NE(dumpScreen().find(c.shown), std::string::npos) << dumpScreen();
    }
}

TEST_F(LineChatTest, LanguageOutsideOneToFiveUsesLanguageOne) {
    // Entry 1 keeps the directory the opening file is written to. Any higher entry leads to a
    // place without it, so the text on row 1 can only have come through language 1.
    for (size_t l = 2; l < doorConfig.languageTextDir.size(); ++l) {
        doorConfig.languageTextDir[l] = board.root + "/ELSEWHERE";
    }
    writeTextFile("CHATSTAR.PCB", "language one\r\n");
    dropFile.language = 7;
    sysopChat("x");
    EXPECT_EQ(rowText(1), "language one");
    EXPECT_EQ(dropFile.language, 1);
}

TEST_F(LineChatTest, TheSeventyNinthCharacterStartsTheNextLine) {
    // Columns 1 to 78 take the first 78 letters. There is no blank on the line, hence no word to
    // carry over, and the 79th letter goes down alone.
    sysopChat(letters(79));
    EXPECT_EQ(rowText(1), letters(78)) << dumpScreen();
    EXPECT_EQ(rowText(2), std::string(1, letters(79).back()));
    EXPECT_EQ(attrAt(2, 1), sysopColour);
}

TEST_F(LineChatTest, TheLastWordMovesToTheNextLine) {
    // 74 letters, a blank and "WOR" make exactly 78 characters, so the "L" is the one that breaks
    // the line. "WOR" is taken off row 1 and shown on row 2 before the "L" joins it.
    const std::string typed = letters(74) + " WOR";
    ASSERT_EQ(typed.size(), 78u);
    sysopChat(typed + "L");
    EXPECT_EQ(rowText(1), letters(74)) << dumpScreen();
    EXPECT_EQ(rowText(2), "WORL");
}

TEST_F(LineChatTest, ALineOfOneWordLeadingABlankMovesThatWord) {
    // The blank in column 1 is enough to mark the start of a word: all 77 letters move down, the
    // "Z" becomes the 78th character of row 2, and row 1 is left blank.
    const std::string typed = " " + letters(77);
    sysopChat(typed + "Z");
    EXPECT_EQ(rowText(1), "") << dumpScreen();
    EXPECT_EQ(rowText(2), letters(77) + "Z");
}

TEST_F(LineChatTest, BlanksNeverBreakTheLine) {
    // The blank goes into column 79 without a break; only the "x" after it starts a new row. As
    // the line then ends in a blank, no word moves with it.
    sysopChat(letters(78) + " x");
    // The cells are compared one by one because rowText leaves out trailing blanks and would hide
    // the one in column 79.
    EXPECT_EQ(cellText(1, 1, 79), letters(78) + " ") << dumpScreen();
    EXPECT_EQ(rowText(2), "x");
}

TEST_F(LineChatTest, CarriageReturnEndsTheLine) {
    sysopChat("one\rtwo");
    EXPECT_EQ(rowText(1), "one");
    EXPECT_EQ(rowText(2), "two");
}

TEST_F(LineChatTest, BackspaceNeverGoesBackIntoTheLineAbove) {
    // The first backspace finds an empty line and does nothing, the second removes the "b". After
    // the CR one backspace removes the "d" and the next two stop at column 1, so "e" lands there
    // and the cursor rests in column 2.
    sysopChat("\bab\bc\rd\b\b\be");
    EXPECT_EQ(rowText(1), "ac") << dumpScreen();
    EXPECT_EQ(rowText(2), "e");
    EXPECT_EQ(textScreen().cursorCol, 2);
}

TEST_F(LineChatTest, ControlCodesFromTheSysopAreDropped) {
    // The "c" is added separately because inside the literal it would be read as a further hex
    // digit of \x1a.
    sysopChat(std::string("a\x01\x07\tb\x1a", 6) + "c");
    EXPECT_EQ(rowText(1), "abc");
}

TEST_F(LineChatTest, FunctionKeyOneEndsTheChatToo) {
    // F1 ends the chat when it is read, so the two keys queued after it are still waiting at the
    // end.
    keys.type("ab");
    keys.pressExtended(scanF1);
    keys.type("cd");
    lineChat(1);
    EXPECT_EQ(rowText(1), "ab");
    EXPECT_EQ(keys.keysLeft(), 2u);
}

TEST_F(LineChatTest, OtherSysopKeysActAndTypeNothing) {
    // Page Up adds 300 seconds to the limit during the chat, and the text must close up around it
    // as "ab".
    const int32_t limit = session.timeLimitSeconds;
    keys.type("a");
    keys.pressExtended(scanPageUp);
    keys.type("b");
    keys.press(escapeKey);
    lineChat(1);
    EXPECT_EQ(rowText(1), "ab");
    EXPECT_EQ(session.timeLimitSeconds, limit + 300);
}

TEST_F(LineChatTest, AbbreviationIsReplacedInTheTypistsColour) {
    // The key matches in either case and each underscore of the replacement is shown as a blank.
    // "ok " and the 13 characters of "be right back" fill the 16 columns checked for colour.
    writeWordwrap("BRB be_right_back\r\n");
    sysopChat("ok brb");
    EXPECT_EQ(rowText(1), "ok be right back") << dumpScreen();
    for (int col = 1; col <= 16; ++col) EXPECT_EQ(attrAt(1, col), sysopColour) << col;
}

TEST_F(LineChatTest, AReplacementThatDoesNotFitGoesToANewLine) {
    // With "brb" taken off, 71 characters remain; 13 more would make 84, past column 78. The
    // replacement therefore opens row 2 and the full stop follows it there.
    writeWordwrap("BRB be_right_back\r\n");
    sysopChat(letters(70) + " brb.");
    EXPECT_EQ(rowText(1), letters(70)) << dumpScreen();
    EXPECT_EQ(rowText(2), "be right back.");
}

TEST_F(LineChatTest, KeysMatchAtTheEndOfTheLineWhateverTheCase) {
    // A key needs no blank before it: "BtW" matches right behind the "x". The underscore in I_M
    // stands for a blank, so that key matches the typed "i m".
    writeWordwrap("btw by_the_way\r\nI_M I_am\r\n");
    sysopChat("xBtW i m");
    EXPECT_EQ(rowText(1), "xby the way I am");
}

TEST_F(LineChatTest, EachEntrySeesTheLineAsTheEarlierOnesLeftIt) {
    // The table is walked once from top to bottom for a typed character. The "b" completes AB,
    // which becomes X, and the second entry then finds that X and turns it into YZ.
    writeWordwrap("AB X\r\nX YZ\r\n");
    sysopChat("ab");
    EXPECT_EQ(rowText(1), "YZ");
}

TEST_F(LineChatTest, EntriesAreCutAtFortyFiveCharactersAndOnlyTwentyFiveRead) {
    // QQ and 42 blanks take 44 characters, so only the "a" still fits into the 45 and "bcdef" is
    // lost.
    std::string file = "QQ" + std::string(42, ' ') + "abcdef\r\n";
    // With the QQ line these 24 make 25 entries, leaving Z26Z outside the table. The closing Z
    // keeps short keys from matching early: a plain Z2 would already fire on the way to z25.
    for (int i = 2; i <= 25; ++i) file += "Z" + std::to_string(i) + "Z v" + std::to_string(i) + "\r\n";
    file += "Z26Z v26\r\n";
    writeWordwrap(file);
    sysopChat("qq z25z z26z");
    EXPECT_EQ(rowText(1), "a v25 z26z");
}

TEST_F(LineChatTest, TheReaderKeepsTwentyFiveEntriesOfFortyFiveCharacters) {
    // An empty file still yields one blank entry, and a blank line counts as an entry too. The s
    // suffix matters for the binary case, whose first byte is NUL: without it the string would be
    // empty. The Ctrl-Z literal is split so that the "C" isn't taken as part of the hex escape.
    const struct { const char* name; std::string bytes; int count; } cases[] = {
        {"empty file", "", 1},
        {"one line, no line end", "BRB be_right_back", 1},
        {"blank line after", "A B\r\n\r\n", 2},
        {"no line end", std::string(150, 'x'), 1},
        {"binary", "\x00\xff\x80 z\r\n\x01\x02\r\n"s, 2},
        {"ctrl-z ends", "A B\r\n\x1a" "C D\r\n"s, 1},
        {"long line", std::string(4000, 'L') + "\r\nB b\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWordwrap(c.bytes);
        ChatReplacements table;
        readChatReplacements(table);
        EXPECT_EQ(table.count, c.count);
        // Short entries are padded and long ones cut, so code using the table can rely on 45
        // characters, even for a blank entry.
        for (int i = 0; i < table.count; ++i) EXPECT_EQ(table.entries[i].size(), 45u);
    }
    std::string many;
    // These lines end in LF alone, which separates entries as well as CR LF does. Of the 30, L26
    // to L30 are dropped and L25 sits at index 24.
    for (int i = 1; i <= 30; ++i) many += "L" + std::to_string(i) + "\n";
    writeWordwrap(many);
    ChatReplacements table;
    readChatReplacements(table);
    EXPECT_EQ(table.count, 25);
    EXPECT_EQ(replacementKey(table.entries[24]), "L25");
}

TEST_F(LineChatTest, KeysAndReplacementsOfAnEntry) {
    // A word without a replacement gives a single blank as its text, whereas an entirely blank
    // entry gives an empty key and an empty text.
    const struct { std::string entry; const char* key; const char* text; } cases[] = {
        {"brb be_right_back", "BRB", "be right back"},
        {"i_m I_am", "I M", "I am"},
        {"", "", ""},
        {"ALONE", "ALONE", " "},
    };
    for (const auto& c : cases) {
        // Padding to 45 gives the two functions an entry of the same length as the reader stores.
        const std::string entry = fitWidth(c.entry, 45, true);
        EXPECT_EQ(replacementKey(entry), c.key) << c.entry;
        EXPECT_EQ(replacementText(entry), c.text) << c.entry;
    }
}

TEST_F(LineChatTest, WithoutTheFileTheChatRunsWithoutReplacements) {
    sysopChat("brb");
    EXPECT_EQ(rowText(1), "brb");
}

TEST_F(LineChatTest, EmptyFileMatchesAfterEveryCharacterWithoutMovingTheCursor) {
    // The one blank entry of an empty file has an empty key, which matches any line end. Nothing
    // is erased and nothing added, so after eight characters the cursor stands in column 9.
    writeWordwrap("");
    sysopChat("hi there");
    EXPECT_EQ(rowText(1), "hi there") << dumpScreen();
    EXPECT_EQ(textScreen().cursorCol, 9);
}

TEST_F(LineChatTest, AFloodOfBlanksEndsTheLineWhenItIsFull) {
    sysopChat("a" + std::string(600, ' ') + "b");
    // 254 characters a line: rows 1-4 and 5-8 on the local screen, then 93
    // blanks on rows 9-10; the b past column 78 starts a line of its own.
    EXPECT_EQ(charAt(1, 1), 'a');
    // 254 characters are three rows of 80 and 14 more, four rows in all. Two such lines and the
    // two rows of the 93 blanks put the "b" on row 11.
    EXPECT_EQ(charAt(11, 1), 'b') << dumpScreen();
}

TEST_F(LineChatTest, TimeUsedUpEndsTheSessionAtTheNextKey) {
    session.timeLimitSeconds = 60;
    keys.type("a");
    keys.press(escapeKey);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), 0);
    EXPECT_EQ(nodeStatus(), 0);
}

TEST_F(LineChatTest, ForcedLogoffEndsTheSessionFromInsideTheChat) {
    // The fake clock stands shortly before this time, so the event falls due while the chat waits
    // for keys. No Escape is queued: the forced logoff is the only way out of the call.
    session.nextEventTime = "10:16";
    keys.type("a");
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), 0);
    EXPECT_EQ(nodeStatus(), 0);
    EXPECT_NE(dumpScreen().find("Forced logoff"), std::string::npos) << dumpScreen();
}

TEST_F(LineChatTest, SysopHangUpInsideTheChat) {
    keys.type("a");
    // Alt-H ends the session itself, so no Escape follows and the status byte drops to 0 instead
    // of staying at 17.
    keys.pressExtended(scanAlt('h'));
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), 0);
    EXPECT_EQ(nodeStatus(), 0);
}

}  // namespace

// --- With a caller on the line ----------------------------------------------

namespace {

using namespace chat_test;

class RemoteLineChatTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        goRemote();
        // The two sequences are worked out once, as the stream checks below expect one of them in
        // front of typed characters.
        sysop = ansiColour("@X0E");
        caller = ansiColour("@X0B");
    }
    std::string sysop, caller;
};

TEST_F(RemoteLineChatTest, BothSidesReachBothScreensInTheirColours) {
    keys.type("hi");
    // The times set the order of the two sides: the sysop's "hi", then "yo" from the line, then
    // the sysop's Enter and Escape.
    line.receiveAfter(1000, "yo");
    keys.press(enterKey, 2000);
    keys.press(escapeKey, 3000);
    lineChat(1);
    EXPECT_EQ(rowText(1), "hiyo");
    EXPECT_EQ(attrAt(1, 1), sysopColour);
    EXPECT_EQ(attrAt(1, 3), callerColour);
    // The colour is sent again with each character, even when the same side goes on typing; the
    // line end goes out without one.
    EXPECT_EQ(callerStream(), sysop + "h" + sysop + "i" + caller + "y" + caller + "o" + "\r\n");
    const std::string log = logText();
    EXPECT_NE(log.find("10:15:02  Sysop started linechat.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Sysop ended linechat.\r\n"), std::string::npos) << log;
    EXPECT_EQ(nodeStatus(), 17);
}

TEST_F(RemoteLineChatTest, TheCallersKeySequencesAndControlCodesAreDropped) {
    // The string holds an arrow key, three control codes, two more key sequences and a lone Escape
    // at its end. Only the "a" and the "b" between them are text.
    line.receiveNow("\x1b[Aa\x01\x07\tb\x1b[3~\x1bOP\x1b");
    keys.press(escapeKey, 2000);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1);
    EXPECT_EQ(rowText(1), "ab");
}

// The caller's key that comes while the sysop's is being read waits for the
// next pass: neither is lost, and each keeps its side's colour.
TEST_F(RemoteLineChatTest, NoKeyIsLostWhenBothSidesTypeInOnePass) {
    // The hook runs once the "s" has been read, so the "c" arrives too late for the caller's turn
    // in that pass.
    keys.afterRead = [&](uint8_t key) {
        if (key == 's') line.receiveNow("c");
    };
    keys.type("s", 1000);
    keys.press(escapeKey, 2000);
    lineChat(1);
    EXPECT_EQ(rowText(1), "sc");
    EXPECT_EQ(attrAt(1, 1), sysopColour);
    EXPECT_EQ(attrAt(1, 2), callerColour);
}

// A caller who never stops typing still lets every sysop character through.
TEST_F(RemoteLineChatTest, TheSysopsCharactersTakeTheirTurnInACallersFlood) {
    // The whole flood is waiting before the chat starts and the sysop's keys are due at once, so
    // both sides have input from the first pass on.
    line.receiveNow(std::string(300, 'c'));
    keys.type("xyz", 0);
    keys.press(escapeKey, 0);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1);
    const std::string text = withoutSequences(callerStream());
    const size_t x = text.find('x'), y = text.find('y'), z = text.find('z');
    ASSERT_NE(z, std::string::npos) << text;
    EXPECT_LT(x, y);
    EXPECT_LT(y, z);
    EXPECT_LT(z, text.rfind('c')) << "the sysop's characters waited for the flood's end\n" << text;
}

// Ctrl-R from the caller, and a new window size, show the current line again
// on a fresh line; the Ctrl-R itself is no character.
TEST_F(RemoteLineChatTest, CtrlRShowsTheCurrentLineAgain) {
    // The blank after "hi" is part of the line and is shown again with it, which is why the cursor
    // ends in column 4 and not 3.
    line.receiveNow("hi \x12");
    keys.press(escapeKey, 1000);
    lineChat(1);
    showScreenAtEscape();
    EXPECT_EQ(rowText(1), "hi");
    EXPECT_EQ(rowText(2), "hi");
    EXPECT_EQ(cursorText(), "4,2");
    EXPECT_EQ(attrAt(2, 1), callerColour);
}

class TelnetLineChatTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        goRemoteTelnet();
    }
};

TEST_F(TelnetLineChatTest, AWindowSizeChangeShowsTheCurrentLineAgain) {
    // The first string offers the telnet window size option, the second reports 80 columns (0x50)
    // by 24 rows (0x18). Its length is given because the report contains NUL bytes.
    const std::string willNaws = "\xFF\xFB\x1F", size = std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9);
    line.receiveNow("ab");
    line.receiveAfter(500, willNaws + size);
    line.receiveAfter(1000, size);   // the same size again: nothing
    // The new report says 100 by 30. The "c" that comes with it is first added to row 2, and the
    // line is then shown again on row 3 with the "c" in it.
    line.receiveAfter(2000, std::string("\xFF\xFA\x1F\x00\x64\x00\x1E\xFF\xF0", 9) + "c");
    keys.press(escapeKey, 3000);
    lineChat(1);
    showScreenAtEscape();
    EXPECT_EQ(rowText(1), "ab");
    EXPECT_EQ(rowText(2), "abc");   // the first size, then the "c" that came with the second
    EXPECT_EQ(rowText(3), "abc");
    EXPECT_EQ(rowText(4), "");
    EXPECT_EQ(callerTerminal().columns, 100);
    EXPECT_EQ(callerTerminal().rows, 30);
}

TEST_F(RemoteLineChatTest, ACallerCharacterOfTheSamePassKeepsItsOwnColour) {
    keys.type("s", 1000);
    // Both keys are due at the same moment. The caller's side is served first, hence "cs" and not
    // "sc".
    line.receiveAfter(1000, "c");
    keys.press(escapeKey, 2000);
    lineChat(1);
    EXPECT_EQ(rowText(1), "cs");
    EXPECT_EQ(attrAt(1, 1), callerColour);
    EXPECT_EQ(attrAt(1, 2), sysopColour);
}

TEST_F(RemoteLineChatTest, EmptyWordwrapSendsNoCursorMoves) {
    writeWordwrap("");
    line.receiveNow("ab");
    keys.press(escapeKey, 1000);
    lineChat(1);
    // The empty key matches after each character: nothing is erased and
    // only the (empty) replacement's colour follows.
    EXPECT_EQ(callerStream(), caller + "a" + caller + caller + "b" + caller);
    EXPECT_EQ(rowText(1), "ab");
}

TEST_F(RemoteLineChatTest, TheCallerSeesTheReplacement) {
    writeWordwrap("BRB be_right_back\r\n");
    line.receiveNow("brb");
    keys.press(escapeKey, 1000);
    lineChat(1);
    // The key is wiped by going back three columns, writing three blanks and going back again. The
    // replacement then follows in one piece under a single colour sequence.
    const std::string erase = "\x1b[3D   \x1b[3D";
    EXPECT_EQ(callerStream(),
              caller + "b" + caller + "r" + caller + "b" + erase + caller + "be right back");
}

TEST_F(RemoteLineChatTest, TheMovedWordIsShownAsTyped) {
    // A word that spells a code is shown again character by character, so
    // it stays text on the new line.
    const std::string typed = letters(67) + " x@HANGUP@";
    // From 77 characters the first "Z" still fits as the 78th. The second one breaks the line and
    // takes "x@HANGUP@Z" down with it.
    ASSERT_EQ(typed.size(), 77u);
    line.receiveNow(typed + "ZZ");
    keys.press(escapeKey, 1000);
    lineChat(1);
    EXPECT_EQ(rowText(1), letters(67));
    EXPECT_EQ(rowText(2), "x@HANGUP@ZZ");
    EXPECT_TRUE(line.carrier());
}

// The chat runs unpaged, also after the sysop viewed a file with Alt-V:
// a more prompt would take the caller's next character as its answer.
TEST_F(RemoteLineChatTest, AfterAFileViewTheChatStaysUnpaged) {
    // The prompt gets a text of its own so that the stream can be searched for it; the table has
    // to be written and loaded again before the chat uses it.
    board.strings[72] = "More?";
    board.writeStrings();
    loadStringTable();
    writeTextFile("NOTE.PCB", "a note\r\n");
    dropFile.pageLength = 24;
    keys.pressExtended(scanAlt('v'));
    keys.type(board.textDir + "/NOTE\r");
    keys.type(" ");   // the pause prompt
    std::string lines;
    // Thirty lines are more than the page length of 24, so a paged chat would have to stop among
    // them.
    for (int i = 0; i < 30; ++i) lines += "#\r";
    line.receiveAfter(1000, lines);
    keys.press(escapeKey, 2000);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1);
    const std::string stream = withoutSequences(callerStream());
    EXPECT_EQ(stream.find("More?"), std::string::npos) << stream;
    EXPECT_EQ(std::count(stream.begin(), stream.end(), '#'), 30) << stream;
    EXPECT_EQ(session.pausing, 1);
}

// A TYPE event that runs during the chat shows its screen; the chat goes
// on unpaged afterwards.
TEST_F(RemoteLineChatTest, AnEventScreenDuringTheChatLeavesItUnpaged) {
    board.strings[72] = "More?";
    board.writeStrings();
    loadStringTable();
    writeTextFile("NEWS.PCB", "news\r\n");
    dropFile.pageLength = 24;
    session.nextEventTime = "10:16";
    session.nextEventFlags = 0x26;
    session.nextEventArgument = "NEWS";
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "#\r";
    // The lines come 70 seconds in, after the 10:16 event has run, and so show whether its screen
    // left paging switched on.
    line.receiveAfter(70000, lines);
    keys.press(escapeKey, 80000);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1);
    const std::string stream = withoutSequences(callerStream());
    // This proves that the event really ran; without it, the missing prompt would say nothing.
    EXPECT_NE(stream.find("news"), std::string::npos) << stream;
    EXPECT_EQ(stream.find("More?"), std::string::npos) << stream;
    EXPECT_EQ(std::count(stream.begin(), stream.end(), '#'), 30) << stream;
}

TEST_F(RemoteLineChatTest, InALocalSessionTheLineIsNeverRead) {
    // A sysop logged on locally: the modem's line has no carrier.
    dropFile.localMode = 1;
    // The bytes below wait on the line all the same. With localMode set the chat neither takes
    // them nor ends because the carrier is gone.
    line.carrierAfter(0, false);
    line.receiveNow("zz");
    keys.type("s");
    keys.press(escapeKey, 1000);
    lineChat(1);
    EXPECT_EQ(rowText(1), "s");
}

TEST_F(RemoteLineChatTest, LostCarrierEndsTheSessionInsideTheChat) {
    line.receiveNow("a");
    // No Escape is queued, so the lost carrier alone ends the call, and the log gets no line about
    // the chat's end.
    line.carrierAfter(2000, false);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), 0);
    EXPECT_EQ(nodeStatus(), 0);
    EXPECT_EQ(logText().find("ended"), std::string::npos);
}

TEST_F(RemoteLineChatTest, AFloodFromTheCallerStillLetsTheSysopEnd) {
    std::string flood;
    for (int i = 0; i < 200000; ++i) {
        // The bytes run through all 256 values again and again, control codes and Ctrl-R included,
        // with whole ANSI sequences thrown in.
        flood += static_cast<char>(i % 256);
        if (i % 50 == 0) flood += "\x1b[2J\x1b[31m";
    }
    line.receiveNow(flood);
    keys.press(escapeKey, 0);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1);
    EXPECT_EQ(keys.keysLeft(), 0u);
    EXPECT_TRUE(line.carrier());
    // The Escape counted long before the flood was through.
    EXPECT_LT(withoutSequences(callerStream()).size(), 1000u);
}

}  // namespace

namespace {

using namespace chat_test;

class CarrierlessChatTest : public ChatFixture {};

// Without carrier watching, bytes left from a caller who is gone are not
// taken, and the sysop's keys stay his own.
TEST_F(CarrierlessChatTest, BytesWithoutCarrierLeaveTheSysopsKeysAlone) {
    goRemote();
    session.carrierWatch = 0;
    line.receiveNow("zz");
    ASSERT_TRUE(charReady());   // the bytes are in the driver's buffer
    // The carrier goes only after the bytes have reached the buffer, so they're still waiting when
    // the chat starts. With the watch off, the chat runs on to the sysop's Escape.
    line.carrierAfter(0, false);
    keys.type("s", 1000);
    keys.press(escapeKey, 2000);
    EXPECT_EQ(exitCodeOf([] { lineChat(1); }), -1) << dumpScreen();
    EXPECT_EQ(rowText(1), "s");
}

}  // namespace
