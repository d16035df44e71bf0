// The split-screen chat: frame and labels, both regions with their line
// breaks and scrolling, the resting cursor, the sysop keys inside the chat.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chat/chat_helpers.h"
#include "chat/split_chat.h"
#include "door/state.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"

namespace {

using namespace chat_test;

// Runs splitChat on scripted input and checks the two typing regions it keeps: the sysop's on rows
// 2 to 10 and the caller's on rows 12 to 21, both from column 2 to 78, with a name label below
// each. The chat clears the screen when it ends, so most cases look at the copy the keyboard took
// at the Escape, brought back by showScreenAtEscape after the call. The remote fixtures add a
// caller and also check the cursor moves, colours and redraws in the stream sent to him.
class SplitChatTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        writeTextFile("SPLIT.PCB", "@CLS@frame");
    }
    // The sysop types the text, then Escape; the screen is left as it was
    // at the Escape (the chat clears it at the end).
    void sysopChat(const std::string& typed) {
        keys.type(typed);
        keys.press(escapeKey);
        splitChat();
        showScreenAtEscape();
    }
    // Gives the column first and then the row: "2,12" is column 2 of row 12.
    static std::string cursor() {
        return std::to_string(textScreen().cursorCol) + "," + std::to_string(textScreen().cursorRow);
    }
};

TEST_F(SplitChatTest, StartDrawsTheFrameAndLabels) {
    doorConfig.sysopName = "A SYSOP WITH A LONG NAME";
    dropFile.userName = "BOB";
    sysopChat("");
    EXPECT_EQ(rowText(1), "frame") << dumpScreen();
    // A label is 13 characters wide. The 14th cell is compared too: a name that ran on would show
    // its "A" there.
    EXPECT_EQ(cellText(11, 60, 14), "A SYSOP WITH  ");
    EXPECT_EQ(cellText(22, 60, 14), "BOB           ");
    EXPECT_EQ(nodeStatus(), 17);
    EXPECT_EQ(dropFile.userPaged, 0);
}

// The labels are names from the BBS's files: codes and controls in them
// neither act nor move the frame.
TEST_F(SplitChatTest, LabelsShowNamesAsTheyAre) {
    doorConfig.sysopName = "@CLS@SYSOP";
    dropFile.userName = "\x1b[2J\r\nBOB";
    sysopChat("");
    EXPECT_EQ(rowText(1), "frame") << dumpScreen();
    EXPECT_EQ(cellText(11, 60, 14), "@CLS@SYSOP    ");
    // The name's nine characters, with ESC, CR and LF each filling one cell, are followed by
    // padding just like a plain name.
    EXPECT_EQ(cellText(22, 60, 14), "\x1b[2J\r\nBOB     ");
}

TEST_F(SplitChatTest, EndClearsTheScreen) {
    keys.type("hello");
    keys.press(escapeKey);
    // splitChat is called directly because sysopChat would bring back the screen of the Escape and
    // hide the clearing at the end.
    splitChat();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(row), "") << dumpScreen();
    EXPECT_EQ(session.pausing, 1);
}

TEST_F(SplitChatTest, LanguageZeroTakesTheFrameFromLanguageOne) {
    // Entry 1 keeps the directory that holds SPLIT.PCB while the higher ones lead elsewhere, so
    // seeing the frame shows that language 0 was treated as 1.
    for (size_t l = 2; l < doorConfig.languageTextDir.size(); ++l) {
        doorConfig.languageTextDir[l] = board.root + "/ELSEWHERE";
    }
    dropFile.language = 0;
    sysopChat("");
    EXPECT_EQ(rowText(1), "frame");
    EXPECT_EQ(dropFile.language, 1);
}

TEST_F(SplitChatTest, AMissingFrameStillChats) {
    // The set-up has already written the frame, so it's removed here. The typing position doesn't
    // depend on it: the text still starts at row 2, column 2.
    std::remove(board.path("TEXT/SPLIT.PCB").c_str());
    sysopChat("ok");
    EXPECT_EQ(cellText(2, 2, 2), "ok") << dumpScreen();
}

TEST_F(SplitChatTest, TheSysopTypesInTheUpperRegionInHisColour) {
    sysopChat("hi");
    EXPECT_EQ(rowText(2), " hi") << dumpScreen();
    EXPECT_EQ(attrAt(2, 2), sysopColour);
    EXPECT_EQ(attrAt(2, 3), sysopColour);
}

TEST_F(SplitChatTest, PastColumnSeventyEightTheNextRowBegins) {
    // Columns 2 to 78 hold 77 letters, one fewer than a row of the line chat, so the 78th letter
    // opens row 3.
    sysopChat(letters(78));
    EXPECT_EQ(rowText(2), " " + letters(77)) << dumpScreen();
    EXPECT_EQ(rowText(3), " " + letters(78).substr(77));
}

TEST_F(SplitChatTest, TheLastWordMovesWithTheLineBreak) {
    // The 77 characters fill the row up to column 78. The "S" breaks it, and "WORD" moves down to
    // be completed there.
    const std::string typed = letters(72) + " WORD";
    ASSERT_EQ(typed.size(), 77u);
    sysopChat(typed + "S");
    EXPECT_EQ(rowText(2), " " + letters(72)) << dumpScreen();
    EXPECT_EQ(rowText(3), " WORDS");
}

TEST_F(SplitChatTest, ABlankAtColumnSeventyNineStartsTheNextRowMovingNothing) {
    const std::string typed = letters(72) + " WORD";
    sysopChat(typed + " x");
    EXPECT_EQ(rowText(2), " " + typed) << dumpScreen();
    // Unlike in the line chat, a blank past the end does break the row. It takes column 2 of row 3
    // itself and the "x" follows in column 3.
    EXPECT_EQ(cellText(3, 1, 4), "  x ");
}

TEST_F(SplitChatTest, BackspaceStopsAtColumnTwo) {
    // The backspace on the empty row does nothing. Of the three before the "d", two remove "ac"
    // and the last one stops at column 2.
    sysopChat("\bab\bc\b\b\bd");
    EXPECT_EQ(rowText(2), " d") << dumpScreen();
}

TEST_F(SplitChatTest, TheNinthLineScrollsTheRegion) {
    std::string typed;
    for (int i = 1; i <= 9; ++i) typed += "line " + std::to_string(i) + "\r";
    sysopChat(typed + "x");
    // The nine lines fill rows 2 to 10, and the CR after the ninth scrolls. The last two lines
    // move to the top, typing goes on in the row below them, and the rows under it are blank.
    EXPECT_EQ(rowText(2), " line 8") << dumpScreen();
    EXPECT_EQ(rowText(3), " line 9");
    EXPECT_EQ(rowText(4), " x");
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(rowText(row), "") << row;
    EXPECT_EQ(attrAt(2, 2), sysopColour);
}

TEST_F(SplitChatTest, ALineBreakPastTheLastRowScrollsToo) {
    std::string typed;
    // The eight lines take rows 2 to 9 and leave row 10 for the long one.
    for (int i = 1; i <= 8; ++i) typed += "l" + std::to_string(i) + "\r";
    // Row 10 fills; the next character goes on in the scrolled region.
    typed += letters(72) + " WORD" + "S";
    sysopChat(typed);
    // The scroll keeps "l8" and the long line, and "WORD" is carried over into row 4, the first
    // free row after the scroll, and not into row 11.
    EXPECT_EQ(rowText(2), " l8") << dumpScreen();
    EXPECT_EQ(rowText(3), " " + letters(72));
    EXPECT_EQ(rowText(4), " WORDS");
}

TEST_F(SplitChatTest, AfterTheSysopsReturnTheCursorRestsInTheCallersRegion) {
    sysopChat("hi\r");
    // The sysop's own next character would go to row 3, yet the cursor waits at the first cell of
    // the caller's region.
    EXPECT_EQ(cursor(), "2,12");
}

TEST_F(SplitChatTest, AltRShowsTheFrameAgainAndBothSidesGoOn) {
    keys.type("ab");
    keys.pressExtended(scanAlt('r'));
    keys.type("c");
    keys.press(escapeKey);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(1), "frame") << dumpScreen();
    // Alt-R brings back only the frame. The "ab" is gone from the screen, but the sysop's position
    // is kept, so the "c" lands in column 4.
    EXPECT_EQ(rowText(2), "   c");
    EXPECT_EQ(rowText(11), "");   // the labels are not drawn again
}

// The chat runs unpaged: a full-screen frame shown again with Alt-R, or
// after a file view with Alt-V, never stops at a more prompt, which would
// take the sysop's next key.
TEST_F(SplitChatTest, AFullFrameShownAgainHasNoMorePrompt) {
    std::string frame;
    for (int row = 1; row <= 24; ++row) frame += "|frame row|\r\n";
    writeTextFile("SPLIT.PCB", frame);
    writeTextFile("NOTE.PCB", "a note\r\n");
    // The frame's 24 rows fill a page of this length, so with paging on it would bring up the
    // prompt.
    dropFile.pageLength = 24;
    for (const uint8_t scan : {scanAlt('r'), scanAlt('v')}) {
        SCOPED_TRACE(static_cast<int>(scan));
        freshScreen(25);
        keys.taken = false;
        keys.pressExtended(scan);
        if (scan == scanAlt('v')) keys.type(board.textDir + "/NOTE\r ");   // the name, the pause key
        // A prompt would swallow this key, and the "a" would then be missing from row 2.
        keys.type("a");
        keys.press(escapeKey);
        EXPECT_EQ(exitCodeOf([] { splitChat(); }), -1) << dumpScreen();
        showScreenAtEscape();
        EXPECT_EQ(cellText(2, 2, 1), "a") << dumpScreen();
        EXPECT_EQ(keys.keysLeft(), 0u);
        EXPECT_EQ(session.pausing, 1);
    }
}

TEST_F(SplitChatTest, OtherSysopKeysHaveNoEffect) {
    const int32_t limit = session.timeLimitSeconds;
    // In the line chat Alt-H ends the session and Page Up adds time. Here the chat has to go on to
    // its Escape with the time limit and the status line unchanged.
    for (uint8_t scan : {scanAlt('h'), scanPageUp, scanF10, scanF2, uint8_t{45}, uint8_t{84}}) {
        keys.pressExtended(scan);
    }
    keys.type("a");
    keys.press(escapeKey);
    EXPECT_EQ(exitCodeOf([] { splitChat(); }), -1);
    EXPECT_EQ(session.timeLimitSeconds, limit);
    EXPECT_EQ(dropFile.statusLineOn, 0);
    showScreenAtEscape();
    EXPECT_EQ(rowText(2), " a");
}

TEST_F(SplitChatTest, FunctionKeyOneEndsTheChat) {
    keys.type("a");
    keys.pressExtended(scanF1);
    keys.type("b");
    splitChat();
    // F1 ends the chat on the spot, so the "b" behind it stays unread.
    EXPECT_EQ(keys.keysLeft(), 1u);
}

TEST_F(SplitChatTest, AltQSwitchesCaptureOnAndOff) {
    keys.pressExtended(scanAlt('q'));
    keys.type("a");
    keys.press(escapeKey);
    splitChat();
    EXPECT_EQ(dropFile.captureOn, 1);
    EXPECT_TRUE(board.exists("LOG/TOLCAP.1"));
    // The capture outlasts the first chat, so one Alt-Q in a second chat is enough to switch it
    // off.
    keys.pressExtended(scanAlt('q'));
    keys.press(escapeKey);
    splitChat();
    EXPECT_EQ(dropFile.captureOn, 0);
}

TEST_F(SplitChatTest, AltVShowsTheFileThenTheFrame) {
    writeTextFile("NOTE.PCB", "a note\r\n");
    keys.type("x");
    keys.pressExtended(scanAlt('v'));
    keys.type(board.textDir + "/NOTE\r");
    keys.type(" ");   // the pause prompt
    keys.type("y");
    keys.press(escapeKey);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(1), "frame") << dumpScreen();
    // The "x" typed before the view isn't shown again, but it still counts: the "y" goes to column
    // 3, behind its place.
    EXPECT_EQ(rowText(2), "  y");
}

// --- With a caller on the line ----------------------------------------------

class RemoteSplitChatTest : public SplitChatTest {
protected:
    // The split set-up runs first to write the frame file; then the caller is put on the line.
    void SetUp() override {
        SplitChatTest::SetUp();
        goRemote();
    }
};

TEST_F(RemoteSplitChatTest, TheCallerTypesInTheLowerRegion) {
    // The caller's row breaks at the same column as the sysop's: 77 letters on row 12 and the last
    // one on row 13.
    line.receiveNow(letters(78));
    keys.press(escapeKey, 1000);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(12), " " + letters(77)) << dumpScreen();
    EXPECT_EQ(rowText(13), " " + letters(78).substr(77));
    EXPECT_EQ(attrAt(12, 2), callerColour);
}

TEST_F(RemoteSplitChatTest, BothSidesReachTheCallerAtTheirPositions) {
    keys.type("s");
    line.receiveAfter(1000, "c\r");
    keys.press(escapeKey, 2000);
    splitChat();
    showScreenAtEscape();
    const std::string stream = callerStream();
    const std::string sysop = ansiColour("@X0E"), caller = ansiColour("@X0B");
    EXPECT_NE(stream.find("\x1b[2;2H" + sysop + "s"), std::string::npos) << stream;
    EXPECT_NE(stream.find("\x1b[12;2H" + caller + "c"), std::string::npos) << stream;
    // The caller's cursor rests where the caller's next character will
    // appear: at the start, after the sysop's character and after the
    // caller's CR, never in the sysop's region.
    EXPECT_EQ(cursor(), "2,13");
    // The caller's label, padded to 13 characters, is the last thing drawn at the start. The
    // cursor move to the caller's first cell comes straight after it.
    EXPECT_NE(stream.find("TEST CALLER  \x1b[12;2H"), std::string::npos) << stream;
    EXPECT_NE(stream.find(sysop + "s\x1b[12;2H"), std::string::npos) << stream;
    EXPECT_NE(stream.find(caller + "c\x1b[13;2H"), std::string::npos) << stream;
    // This would be the move to the cell after the sysop's "s", where the cursor must not be left.
    EXPECT_EQ(stream.find("\x1b[2;3H"), std::string::npos) << stream;
    const std::string log = logText();
    EXPECT_NE(log.find("10:15:02  Sysop started splitchat.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Sysop ended splitchat.\r\n"), std::string::npos) << log;
}

// Both sides' keys of one pass: the caller's first, the sysop's in the next
// pass; neither is lost.
TEST_F(RemoteSplitChatTest, NoKeyIsLostWhenBothSidesTypeInOnePass) {
    keys.type("s", 1000);
    line.receiveAfter(1000, "c");
    keys.press(escapeKey, 2000);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(2).substr(1, 1), "s");
    EXPECT_EQ(rowText(12).substr(1, 1), "c");
    // The "s" is shown last, yet the cursor goes back to the cell after the caller's "c".
    EXPECT_EQ(cursor(), "3,12");
}

// The caller's lone Escape stands on its own once its pause is over, in
// the chat as at a prompt: the letter typed after it is a letter, not Alt
// with it.
TEST_F(RemoteSplitChatTest, ALetterAfterTheCallersLoneEscapeIsALetter) {
    line.receiveNow("\x1b");
    line.receiveAfter(200, "a");
    keys.press(escapeKey, 2000);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(12), " a") << dumpScreen();
}

TEST_F(RemoteSplitChatTest, TheSysopsCharactersTakeTheirTurnInACallersFlood) {
    // All 300 characters wait from the start, so the sysop's keys can only show up before the last
    // of them if the two sides take turns.
    line.receiveNow(std::string(300, 'c'));
    keys.type("xyz", 0);
    keys.press(escapeKey, 0);
    EXPECT_EQ(exitCodeOf([] { splitChat(); }), -1);
    const std::string text = withoutSequences(callerStream());
    EXPECT_NE(text.find('x'), std::string::npos);
    EXPECT_LT(text.find('x'), text.find('y'));
    EXPECT_LT(text.find('y'), text.find('z'));
    EXPECT_LT(text.find('z'), text.rfind('c')) << "the sysop's characters waited for the flood's end\n" << text;
}

// Ctrl-R from the caller: the frame, the labels and both regions' text
// again as they stand, the cursor back where the caller types next.
TEST_F(RemoteSplitChatTest, CtrlRRedrawsTheFrameAndBothRegions) {
    writeTextFile("SPLIT.PCB", "@CLS@frame");
    keys.type("hi", 0);
    // This leaves "one" on row 12 and "tw" on row 13, the backspace having removed the "o". The
    // redraw has to show the text as it stands and not the keys that led to it.
    line.receiveAfter(500, "one\rtwo\b");
    line.receiveAfter(1000, "\x12");
    keys.press(escapeKey, 2000);
    splitChat();
    const std::string stream = callerStream();
    const size_t redraw = stream.rfind("frame");
    ASSERT_NE(redraw, stream.find("frame")) << "the frame twice";
    // The stream is cut at the second frame, so the matches below can't come from the first
    // drawing or from the typing.
    const std::string after = stream.substr(redraw);
    EXPECT_NE(after.find("THE SYSOP"), std::string::npos) << after;
    // The redraw sends a row's text in one piece under one colour sequence, while typed characters
    // each carry their own.
    EXPECT_NE(after.find("\x1b[2;2H" + ansiColour("@X0E") + "hi"), std::string::npos) << after;
    EXPECT_NE(after.find("\x1b[12;2H" + ansiColour("@X0B") + "one"), std::string::npos) << after;
    EXPECT_NE(after.find("\x1b[13;2H" + ansiColour("@X0B") + "tw"), std::string::npos) << after;
    EXPECT_NE(after.find("tw\x1b[13;4H"), std::string::npos) << "the cursor at the caller's place: " << after;
    showScreenAtEscape();
    EXPECT_EQ(rowText(13).substr(0, 3), " tw");
    EXPECT_EQ(cursor(), "4,13");
}

class TelnetSplitChatTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        goRemoteTelnet();
    }
};

TEST_F(TelnetSplitChatTest, AWindowSizeChangeRedraws) {
    // This fixture doesn't build on SplitChatTest, so the frame file is written here.
    writeTextFile("SPLIT.PCB", "@CLS@frame");
    // The literal is split because "a" and "b" would otherwise be read as further hex digits of
    // \x1F.
    line.receiveNow("\xFF\xFB\x1F" "ab");
    // The report says 132 columns by 50 rows. Its length is given because of the NUL bytes in it.
    line.receiveAfter(1000, std::string("\xFF\xFA\x1F\x00\x84\x00\x32\xFF\xF0", 9));
    keys.press(escapeKey, 2000);
    splitChat();
    const std::string stream = callerStream();
    const size_t redraw = stream.rfind("frame");
    ASSERT_NE(redraw, stream.find("frame")) << stream;
    EXPECT_NE(stream.find("\x1b[12;2H" + ansiColour("@X0B") + "ab", redraw), std::string::npos) << stream;
}

TEST_F(RemoteSplitChatTest, TheCallersRegionScrollsAfterItsTenthLine) {
    std::string typed;
    // Eight short lines take rows 12 to 19, "@CLS@" row 20 and "c10" row 21, whose CR scrolls the
    // region. The last two lines go to rows 12 and 13 and the "z" follows on row 14. Had the code
    // acted, the frame on row 1 would be gone.
    for (int i = 1; i <= 8; ++i) typed += "c" + std::to_string(i) + "\r";
    // A typed code shown again by the scroll stays text.
    typed += "@CLS@\rc10\r";
    line.receiveNow(typed + "z");
    keys.press(escapeKey, 1000);
    splitChat();
    showScreenAtEscape();
    EXPECT_EQ(rowText(1), "frame") << dumpScreen();
    EXPECT_EQ(rowText(12), " @CLS@") << dumpScreen();
    EXPECT_EQ(rowText(13), " c10");
    EXPECT_EQ(rowText(14), " z");
    EXPECT_EQ(rowText(21), "");
}

TEST_F(RemoteSplitChatTest, InALocalSessionOnlyTheSysopsRegionIsUsed) {
    // The line stays connected after the set-up and has bytes waiting, but in local mode the chat
    // leaves them alone and the missing carrier doesn't end it.
    dropFile.localMode = 1;
    line.carrierAfter(0, false);
    line.receiveNow("zz");
    sysopChat("s");
    EXPECT_EQ(rowText(2), " s");
    EXPECT_EQ(rowText(12), "");
}

TEST_F(RemoteSplitChatTest, LostCarrierEndsTheSessionInsideTheChat) {
    // No key is queued, so only the loss of the carrier can end the call.
    line.carrierAfter(2000, false);
    EXPECT_EQ(exitCodeOf([] { splitChat(); }), 0);
    EXPECT_EQ(nodeStatus(), 0);
}

TEST_F(RemoteSplitChatTest, AFloodFromTheCallerStillLetsTheSysopEnd) {
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += static_cast<char>(i % 256);
    line.receiveNow(flood);
    keys.press(escapeKey, 500);
    EXPECT_EQ(exitCodeOf([] { splitChat(); }), -1);
    // The copy is taken when the Escape is read, so this shows that the sysop's key got through
    // the flood and ended the chat.
    EXPECT_TRUE(keys.taken);
}

}  // namespace
