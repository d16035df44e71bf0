// The caller's terminal of today on libvterm: the charset probe answered as
// a UTF-8 terminal, a CP437 terminal, never or late, with keys typed
// meanwhile; the keys such terminals send (DEL, BS, arrows, function keys,
// Home, End, Delete) in both chats and at a prompt; Ctrl-R; and a terminal
// whose own background is white.
#include <gtest/gtest.h>

#include <fstream>

#include "caller_screen/caller_screen_helpers.h"
#include "keys/key_names.h"
#include "testing/fake_clock.h"

namespace {

void expectSameScreens(const CallerScreenSession& s) {
    EXPECT_GT(s.comparisons, 0);
    EXPECT_EQ(s.firstMismatch, "");
}

// A split-chat row without the frame's sides, trailing blanks cut.
std::string region(const std::string& row) {
    std::string text = row;
    for (size_t at; (at = text.find("\u2551")) != std::string::npos;) text.erase(at, 3);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool anySnapshotHolds(const CallerScreenSession& s, const std::string& text) {
    for (const std::string& shown : s.snapshots)
        if (shown.find(text) != std::string::npos) return true;
    return false;
}

// The time from the probe leaving to the first clear of the bulletin.
uint64_t probeToBulletinMs(const ScriptedLine& line) {
    const size_t probe = line.sent.find("\x1b[6n"), clear = line.sent.find("\x1b[2J");
    uint64_t probeAt = 0, clearAt = 0;
    for (size_t i = 0; i < line.transmitEnds.size(); ++i) {
        if (probeAt == 0 && line.transmitEnds[i] > probe) probeAt = line.transmitTimes[i];
        if (clearAt == 0 && line.transmitEnds[i] > clear) clearAt = line.transmitTimes[i];
    }
    return clearAt - probeAt;
}

struct ProbeRow {
    const char* what;
    CallerModel model;
    uint32_t answerDelayMs;
    int typedAtMs;            // a key typed during the probe; -1 none
    Charset charset;
    CharsetFrom from;
};

void PrintTo(const ProbeRow& r, std::ostream* os) { *os << r.what; }

class CallerProbe : public ::testing::TestWithParam<ProbeRow> {};

// The bulletin comes right after the probe (at most its 300 ms later), in
// the charset found, the same on both screens; a late answer ends nothing;
// a key typed meanwhile answers the closing prompt.
TEST_P(CallerProbe, FindsTheCharsetAndShowsTheBulletinInIt) {
    const ProbeRow& r = GetParam();
    CallerScreenSession s;
    s.probedBy(r.model, r.answerDelayMs);
    const uint64_t start = fakeClock().monotonicMs();
    if (r.typedAtMs >= 0) s.line.receiveAfter(static_cast<uint32_t>(r.typedAtMs), "x");
    else s.line.receiveAfter(3000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const CallerTerminal t = s.filter->terminal();
    EXPECT_EQ(t.charset, r.charset);
    EXPECT_EQ(t.charsetFrom, r.from);
    EXPECT_LE(probeToBulletinMs(s.line), probeAnswerMs);
    const uint64_t took = fakeClock().monotonicMs() - start;
    if (r.typedAtMs >= 0) EXPECT_LT(took, 1000u) << "the key typed during the probe ended the prompt";
    else EXPECT_GE(took, 3000u) << "only the caller's key ended the prompt";
    EXPECT_NE(rowHolding(s.terminal, "Top Uploaders"), 0) << callerScreenText(s.terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CallerProbe,
    ::testing::Values(ProbeRow{"Utf8Terminal", CallerModel::utf8, 20, -1, Charset::utf8, CharsetFrom::probe},
                      ProbeRow{"Cp437Terminal", CallerModel::cp437, 20, -1, Charset::cp437, CharsetFrom::probe},
                      ProbeRow{"NeverAnswers", CallerModel::silent, 0, -1, Charset::cp437, CharsetFrom::noAnswer},
                      ProbeRow{"AnswersLate", CallerModel::cp437, 800, -1, Charset::cp437, CharsetFrom::noAnswer},
                      ProbeRow{"TypesDuringTheProbe", CallerModel::utf8, 200, 50, Charset::utf8,
                               CharsetFrom::probe},
                      ProbeRow{"TypesAndNeverAnswers", CallerModel::silent, 0, 100, Charset::cp437,
                               CharsetFrom::noAnswer}),
    [](const auto& p) { return std::string(p.param.what); });

// The keys terminals of today send for Backspace and for keys that mean
// nothing to a chat or a prompt.
struct KeyRow {
    const char* what;
    std::string bytes;
    bool erases;              // Backspace; every other key does nothing
};

void PrintTo(const KeyRow& r, std::ostream* os) { *os << r.what; }

class CallerKeys : public ::testing::TestWithParam<KeyRow> {
protected:
    // What the caller types: a letter, the key, a letter.
    std::string typed() const { return "q" + GetParam().bytes + "w"; }
    std::string shown(const std::string& before) const { return before + (GetParam().erases ? "w" : "qw"); }
};

TEST_P(CallerKeys, InTheLineChat) {
    CallerScreenSession s;
    s.probedBy(CallerModel::utf8);
    s.keys.pressExtended(scanF1, 1000);
    s.line.receiveAfter(2000, "keys:" + typed() + "\r");
    s.keys.press(escapeKey, 3000);
    s.line.receiveAfter(4000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    EXPECT_GT(rowHolding(s.terminal, shown("keys:")), 0) << callerScreenText(s.terminal);
    const int at = rowHolding(s.terminal, "keys:");
    EXPECT_EQ(s.terminal.rowUtf8(at), shown("keys:")) << callerScreenText(s.terminal);
}

TEST_P(CallerKeys, InTheSplitChat) {
    CallerScreenSession s;
    s.probedBy(CallerModel::utf8);
    s.keys.pressExtended(scanF3, 1000);
    s.line.receiveAfter(2000, "keys:" + typed());
    s.keys.press(escapeKey, 3000);
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    bool found = false;
    for (const std::string& snapshot : s.snapshots) {
        const size_t at = snapshot.find("keys:");
        if (at == std::string::npos) continue;
        const size_t start = snapshot.rfind('\n', at) + 1;
        found = true;
        EXPECT_EQ(region(snapshot.substr(start, snapshot.find('\n', at) - start)), shown("keys:")) << snapshot;
    }
    EXPECT_TRUE(found);
}

TEST_P(CallerKeys, AtTheMorePrompt) {
    CallerScreenSession s;
    s.probedBy(CallerModel::utf8);
    {
        std::ofstream file(s.textDir() + "/LONG.PCB", std::ios::binary);
        file << "@CLS@";
        for (int i = 1; i <= 30; ++i) file << "Line " << i << "\r\n";
    }
    s.keys.pressExtended(scanAlt('v'), 1000);
    s.keys.type(s.textDir() + "/LONG\r", 1000);
    s.line.receiveAfter(3000, typed());
    s.line.receiveAfter(4000, "\r");
    s.line.receiveAfter(5000, "x");
    s.line.receiveAfter(6000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    EXPECT_TRUE(anySnapshotHolds(s, shown("non-stop ") + "\n")) << s.snapshots.size();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CallerKeys,
    ::testing::Values(KeyRow{"DelAsXtermAndPuttySendIt", "\x7F", true}, KeyRow{"BackspaceAsBs", "\b", true},
                      KeyRow{"UpCsi", "\x1b[A", false}, KeyRow{"LeftSs3", "\x1bOD", false},
                      KeyRow{"F1Ss3", "\x1bOP", false}, KeyRow{"F1Vt220", "\x1b[11~", false},
                      KeyRow{"F5", "\x1b[15~", false}, KeyRow{"ShiftF3Xterm", "\x1b[1;2R", false},
                      KeyRow{"HomeXterm", "\x1b[H", false}, KeyRow{"EndVt220", "\x1b[4~", false},
                      KeyRow{"EndAnsiBbs", "\x1b[K", false}, KeyRow{"Delete", "\x1b[3~", false},
                      KeyRow{"CtrlRightXterm", "\x1b[1;5C", false}),
    [](const auto& p) { return std::string(p.param.what); });

// Ctrl-R in the line chat shows the current line again on a fresh line.
TEST(CallerRedraw, LineChatCtrlR) {
    CallerScreenSession s;
    s.keys.pressExtended(scanF1, 1000);
    s.line.receiveAfter(2000, "redraw me\x12");
    s.keys.press(escapeKey, 3000);
    s.line.receiveAfter(4000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const int first = rowHolding(s.terminal, "redraw me");
    ASSERT_GT(first, 0) << callerScreenText(s.terminal);
    EXPECT_EQ(s.terminal.rowUtf8(first + 1), "redraw me") << callerScreenText(s.terminal);
}

// Ctrl-R in the split chat: the frame, both regions' text, the caller's
// cursor at the caller's next place; after the caller's Enter too.
TEST(CallerRedraw, SplitChatCtrlRAndTheCursor) {
    CallerScreenSession s;
    s.keys.pressExtended(scanF3, 1000);
    s.keys.type("from the sysop", 2000);
    s.line.receiveAfter(3000, "from the caller\rsecond");
    s.line.receiveAfter(4000, "\x12");
    s.keys.press(escapeKey, 5000);
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    const std::string* last = nullptr;
    for (const std::string& snapshot : s.snapshots)
        if (snapshot.find("second") != std::string::npos) last = &snapshot;
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last->find("from the sysop"), std::string::npos) << *last;
    EXPECT_NE(last->find("from the caller"), std::string::npos) << *last;
    EXPECT_NE(last->find("Split-screen chat"), std::string::npos) << *last;
}

// xterm's own background is white: the bulletin's clear paints every cell
// black, and the prompt's erase leaves none of another background.
TEST(CallerColours, AWhiteTerminalKeepsNoMarginAfterTheClear) {
    CallerScreenSession s;
    s.terminal.useWhiteBackground();
    s.terminal.write(telnetGreeting);
    s.line.receiveAfter(1000, "x");
    ASSERT_EQ(s.run(), 0);
    expectSameScreens(s);
    int white = 0;
    for (int row = 1; row <= callerRows; ++row)
        for (int col = 1; col <= callerColumns; ++col)
            if (s.terminal.defaultBackground(row, col)) ++white;
    EXPECT_EQ(white, 0) << callerScreenText(s.terminal);
}

}  // namespace
