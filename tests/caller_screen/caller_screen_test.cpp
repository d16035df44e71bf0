// The caller's screens on a terminal of the VT100/xterm family, which keeps
// its cursor where it was on a clear: the bulletin, the prompts and their
// erasing, both chats, a display file and the goodbye must look there as
// they do on the door's own ANSI screen, wherever the cursor started.
#include <gtest/gtest.h>

#include <fstream>

#include "caller_screen/caller_screen_helpers.h"
#include "keys/key_names.h"

namespace {


void expectSameScreens(const CallerScreenSession& s) {
    EXPECT_GT(s.comparisons, 0);
    EXPECT_EQ(s.firstMismatch, "");
}

// The first snapshot holding text, from the given one on; -1 when none does.
int snapshotHolding(const CallerScreenSession& s, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < s.snapshots.size(); ++i)
        if (s.snapshots[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// A split-chat row without the frame's sides, trailing blanks cut.
std::string region(const std::string& row) {
    std::string text = row;
    for (size_t at; (at = text.find("\u2551")) != std::string::npos;) text.erase(at, 3);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string row(const std::string& screen, int number) {
    size_t at = 0;
    for (int i = 1; i < number && at != std::string::npos; ++i) {
        at = screen.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return screen.substr(at, screen.find('\n', at) - at);
}

TEST(CallerScreen, BulletinAndClosingPromptStartAtTheTopBelowTheTelnetLines) {
    CallerScreenSession s;
    s.line.receiveAfter(1000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    // The bulletin fills rows 1 to 22 with the prompt below it; the telnet
    // client's lines are gone with the clear.
    const int prompt = snapshotHolding(s, "Press any key");
    ASSERT_GE(prompt, 0);
    const std::string& shown = s.snapshots[static_cast<size_t>(prompt)];
    EXPECT_EQ(row(shown, 1), "." + std::string(77, '-') + ".") << shown;
    EXPECT_NE(row(shown, 20).find("Upload:"), std::string::npos) << shown;
    EXPECT_EQ(row(shown, 22), "`" + std::string(77, '-') + "'") << shown;
    EXPECT_EQ(row(shown, 23).rfind("Press any key", 0), 0u) << shown;
    EXPECT_EQ(shown.find("Trying"), std::string::npos) << shown;
    // Answered, the prompt is erased and the cursor rests at its start.
    EXPECT_EQ(s.terminal.rowUtf8(23), "");
    EXPECT_EQ(s.terminal.cursorRow(), 23);
    EXPECT_EQ(s.terminal.cursorCol(), 1);
}

// F1 from the closing prompt: the chat screen opens on a fresh screen; both
// sides type, a long line breaks at its last word, a backspace erases, a
// replacement is put in; Escape ends the chat below the typing.
TEST(CallerScreen, LineChat) {
    CallerScreenSession s;
    s.keys.pressExtended(scanF1, 1000);
    s.line.receiveAfter(2000, "hello sysop\r");
    s.keys.type("hi there\r", 3000);
    s.line.receiveAfter(4000, "the quick brown fox jumps over the lazy dog and then it runs far away into the woods\r");
    s.line.receiveAfter(5000, "typo\b\b\bes brb");
    s.keys.press(escapeKey, 7000);
    s.line.receiveAfter(9000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);

    const int chat = snapshotHolding(s, "The sysop is here to chat with you");
    ASSERT_GE(chat, 0);
    const std::string& opened = s.snapshots[static_cast<size_t>(chat)];
    EXPECT_EQ(row(opened, 1).rfind("\u2554\u2550", 0), 0u) << opened;   // the box's corner, at the top
    EXPECT_EQ(opened.find("Press any key"), std::string::npos) << opened;
    const TestTerminal& t = s.terminal;
    const int hello = rowHolding(t, "hello sysop");
    ASSERT_GT(hello, 0) << callerScreenText(t);
    EXPECT_EQ(t.rowUtf8(hello), "hello sysop");
    EXPECT_EQ(t.rowUtf8(hello + 1), "hi there");
    // 78 columns hold "... it runs far away into the"; "woods" goes on.
    EXPECT_EQ(t.rowUtf8(hello + 2), "the quick brown fox jumps over the lazy dog and then it runs far away into the");
    EXPECT_EQ(t.rowUtf8(hello + 3), "woods");
    EXPECT_EQ(t.rowUtf8(hello + 4), "tes be right back");
    EXPECT_EQ(t.rowUtf8(hello + 5).rfind("*** Chat ended", 0), 0u) << callerScreenText(t);
}

// F2 opens the chat below what the caller was reading, on a line of its own.
TEST(CallerScreen, SecondLineChatOpensOnAFreshLine) {
    CallerScreenSession s;
    s.keys.pressExtended(scanF2, 1000);
    s.keys.press(escapeKey, 2000);
    s.line.receiveAfter(3000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const int at = rowHolding(s.terminal, "breaks in for a word with you");
    ASSERT_GT(at, 0) << callerScreenText(s.terminal);
    EXPECT_EQ(s.terminal.rowUtf8(at).rfind("*** Demo Sysop breaks in", 0), 0u) << callerScreenText(s.terminal);
}

// F3: the frame fills the screen, each side types in its own region, the
// sysop's region scrolls, and the end clears the screen.
TEST(CallerScreen, SplitChat) {
    CallerScreenSession s;
    s.keys.pressExtended(scanF3, 1000);
    s.keys.type("hello caller\r", 2000);
    s.line.receiveAfter(3000, "hi sysop, this is a long line that will not fit in the region of the caller at all\r");
    s.line.receiveAfter(4000, "oops\b\b");
    std::string lines;
    for (int i = 1; i <= 9; ++i) lines += "line " + std::to_string(i) + "\r";
    s.keys.type(lines, 5000);
    s.keys.press(escapeKey, 8000);
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);

    const int last = snapshotHolding(s, "line 9");
    ASSERT_GE(last, 0);
    const std::string& shown = s.snapshots[static_cast<size_t>(last)];
    EXPECT_EQ(row(shown, 1).rfind("\u2554\u2550\u2550 Split-screen chat \u2550", 0), 0u) << shown;
    // The ninth line ended at row 10: the region keeps the last two and
    // goes on below them.
    EXPECT_EQ(region(row(shown, 2)), "line 7") << shown;
    EXPECT_EQ(region(row(shown, 3)), "line 8") << shown;
    EXPECT_EQ(region(row(shown, 4)), "line 9") << shown;
    EXPECT_NE(row(shown, 11).find(" Demo Sysop "), std::string::npos) << shown;
    // Columns 2 to 78: the last word that does not fit starts the next row.
    EXPECT_EQ(region(row(shown, 12)), "hi sysop, this is a long line that will not fit in the region of the caller")
        << shown;
    EXPECT_EQ(region(row(shown, 13)), "at all") << shown;
    EXPECT_EQ(region(row(shown, 14)), "oo") << shown;
    EXPECT_NE(row(shown, 22).find(" DEMO CALLER "), std::string::npos) << shown;
    EXPECT_EQ(s.terminal.rowUtf8(12), "");
}

// Alt-V shows a file longer than a page: the more prompt comes at the page's
// end and is erased when answered, the pause prompt at the file's end too.
TEST(CallerScreen, DisplayFileWithItsPrompts) {
    CallerScreenSession s;
    {
        std::ofstream file(s.textDir() + "/LONG.PCB", std::ios::binary);
        file << "@CLS@";
        for (int i = 1; i <= 30; ++i) file << "@X0" << (i % 7 + 1) << "Line " << i << " of a long screen\r\n";
    }
    s.keys.pressExtended(scanAlt('v'), 1000);
    s.keys.type(s.textDir() + "/LONG\r", 1000);
    s.line.receiveAfter(3000, "\r");
    s.line.receiveAfter(5000, "x");
    s.line.receiveAfter(7000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);

    const int more = snapshotHolding(s, "More");
    ASSERT_GE(more, 0);
    const std::string& paged = s.snapshots[static_cast<size_t>(more)];
    EXPECT_NE(paged.find("Line 1 of a long screen"), std::string::npos) << paged;
    EXPECT_EQ(paged.find("Line 30 "), std::string::npos) << paged;
    const int paused = snapshotHolding(s, "Line 30 of a long screen", static_cast<size_t>(more));
    ASSERT_GE(paused, 0);
    EXPECT_EQ(s.snapshots[static_cast<size_t>(paused)].find("More"), std::string::npos)
        << s.snapshots[static_cast<size_t>(paused)];
}

// Names are what callers typed at sign-up: with controls and escape
// sequences in them (a title change, a clear screen, a cursor report
// request, line ends) the caller's UTF-8 terminal shows the PC's glyphs
// where the door's screen does, in a whole frame, and nothing is asked of
// it; codes in a name stay text. The caller's own name comes through a
// display file's @USERNAME@.
TEST(CallerScreen, NamesWithControlsShowAsTheirGlyphs) {
    CallerScreenSession s;
    s.useNames("\x1b[6n@X4F\x07", {"\x1b]0;owned\x07", "\x1b[2J\r\nX\b@CLS@"});
    std::ofstream(s.textDir() + "/HELLO.PCB", std::ios::binary) << "@CLS@Hello [@USERNAME@]\r\n";
    s.keys.pressExtended(scanAlt('v'), 1000);
    s.keys.type(s.textDir() + "/HELLO\r", 1000);
    s.line.receiveAfter(3000, "x");
    s.line.receiveAfter(5000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const int bulletin = snapshotHolding(s, "Press any key");
    ASSERT_GE(bulletin, 0);
    const std::string& shown = s.snapshots[static_cast<size_t>(bulletin)];
    EXPECT_EQ(row(shown, 4).rfind("|01| \u2190]0;owned\u2022        ", 0), 0u) << shown;
    EXPECT_EQ(row(shown, 5).rfind("|02| \u2190[2J\u266A\u25D9X\u25D8@CLS@  ", 0), 0u) << shown;
    // Every row of the frame is whole: 79 columns, the middle bar in place.
    for (int r = 1; r <= 22; ++r) {
        const std::string text = row(shown, r);
        size_t columns = 0, middle = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
            if (++columns == 40) middle = i;
        }
        EXPECT_EQ(columns, 79u) << "row " << r << "\n" << shown;
        if (r >= 4 && r <= 18) {
            EXPECT_EQ(text[middle], '|') << "row " << r << "\n" << shown;
        }
    }
    const int hello = snapshotHolding(s, "Hello [");
    ASSERT_GE(hello, 0);
    EXPECT_NE(s.snapshots[static_cast<size_t>(hello)].find("Hello [\u2190[6n@X4F\u2022]"), std::string::npos)
        << s.snapshots[static_cast<size_t>(hello)];
}

// The charset the probe finds mid-call decides how a name's controls reach
// the caller: glyphs to a UTF-8 terminal, "?" to a CP437 one, on a port
// that forces neither.
TEST(CallerScreen, NamesFollowTheCharsetTheProbeFound) {
    struct Case {
        CallerModel model;
        const char* ranked;
    } cases[] = {{CallerModel::utf8, "|01| \u2190]0;owned\u2022\u25D8X  "}, {CallerModel::cp437, "|01| ?]0;owned??X  "}};
    for (const Case& c : cases) {
        CallerScreenSession s;
        s.probedBy(c.model, 20);
        s.useNames("Caller", {"\x1b]0;owned\x07\bX"});
        s.line.receiveAfter(3000, "x");
        ASSERT_EQ(s.run(), 0);
        ASSERT_EQ(s.filter->terminal().charset, c.model == CallerModel::utf8 ? Charset::utf8 : Charset::cp437);
        const int at = rowHolding(s.terminal, "|01| ");
        ASSERT_GT(at, 0) << callerScreenText(s.terminal);
        EXPECT_EQ(s.terminal.rowUtf8(at).rfind(c.ranked, 0), 0u) << callerScreenText(s.terminal);
    }
}

// Alt-H: the hang-up text reaches the caller on a line of its own.
TEST(CallerScreen, GoodbyeOnALineOfItsOwn) {
    CallerScreenSession s;
    s.keys.pressExtended(scanAlt('h'), 1000);
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const int bye = rowHolding(s.terminal, "Thanks for calling the Zorva Demo Board!");
    ASSERT_GT(bye, 0) << callerScreenText(s.terminal);
    EXPECT_EQ(s.terminal.rowUtf8(bye), "Thanks for calling the Zorva Demo Board!");
    EXPECT_EQ(s.terminal.rowUtf8(bye - 1).rfind("Press any key", 0), 0u) << callerScreenText(s.terminal);
}

}  // namespace
