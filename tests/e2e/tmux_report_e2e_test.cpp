// The door in a real terminal: tmux runs it on a demo board as a local
// session; the screen is read back with capture-pane.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/shell_command.h"

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One cell of a captured row: the character (UTF-8) and its foreground
// colour index (-1 the terminal's default).
struct ShownCell {
    std::string ch;
    int fg = -1;
};

// A row captured with escapes (capture-pane -e) split into cells.
std::vector<ShownCell> parseRow(const std::string& line) {
    std::vector<ShownCell> cells;
    int fg = -1;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find_first_of("ABCDHJKSTfhlm", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::string params = line.substr(i + 2, end - i - 2);
                size_t p = 0;
                do {
                    size_t semi = params.find(';', p);
                    std::string one = params.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
                    int v = one.empty() ? 0 : std::atoi(one.c_str());
                    if (v == 0 || v == 39) fg = -1;
                    if (v >= 30 && v <= 37) fg = v - 30;
                    if (v >= 90 && v <= 97) fg = v - 90 + 8;
                    p = semi == std::string::npos ? std::string::npos : semi + 1;
                } while (p != std::string::npos);
            }
            i = end + 1;
            continue;
        }
        size_t length = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        cells.push_back(ShownCell{line.substr(i, length), fg});
        i += length;
    }
    return cells;
}

class TmuxReport : public ::testing::Test {
protected:
    void SetUp() override {
        if (runCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        char dir[] = "/tmp/zorva-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        board_ = dir;
        // The terminal server's socket in the test's own folder: never one
        // that a server of an earlier test (of a process with the same id)
        // is still leaving.
        socket_ = board_ + "/tmux.sock";
        std::string make = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir " + board_ +
                           "/board --node 1 --users 200 --seed 7 --mode local >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override {
        if (!socket_.empty()) runCommand(tmux("kill-server") + " 2>/dev/null");
        if (!board_.empty()) runCommand("rm -rf " + board_);
    }
    std::string tmux(const std::string& args) const { return "tmux -S " + socket_ + " -f /dev/null " + args; }
    std::string capture(bool escapes) const {
        return runCommand(tmux(std::string("capture-pane -p") + (escapes ? " -e" : "") + " -t door"));
    }
    // Polls the pane until text shows up (the door starts in a moment).
    bool waitFor(const std::string& text, int seconds) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (capture(false).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string socket_, board_;
};

TEST_F(TmuxReport, TheBulletinShowsInTheTerminalAndAKeyEndsTheDoor) {
    // The terminal's modes are printed before EXIT=, so the pane holds them
    // once EXIT= shows.
    std::string script = "env TOLVAR=" + board_ + "/board TOLVAR_CONSOLE=tty " + ZORVA_DOOR_BINARY +
                         " 1; code=\\$?; stty -a | tr ' ;' '\\n\\n' | grep -x -- '-*icanon\\|-*echo' | tr '\\n' ' '; echo; echo EXIT=\\$code; sleep 60";
    ASSERT_EQ(std::system((tmux("new-session -d -s door -x 80 -y 25 ") + "\"" + script + "\"").c_str()), 0);
    ASSERT_TRUE(waitFor("Press any key", 15)) << capture(false);

    // The status line takes screen rows 1 and 2; the door's window, and the
    // caller's screen, start on row 3.
    const int offset = 2;
    std::vector<std::string> rows = splitLines(capture(true));
    ASSERT_GE(rows.size(), 25u);
    for (int windowRow = 4; windowRow <= 18; ++windowRow) {
        std::vector<ShownCell> cells = parseRow(rows[static_cast<size_t>(windowRow + offset - 1)]);
        ASSERT_GE(cells.size(), 79u) << windowRow;
        for (int col : {1, 4, 40, 43, 79}) {
            EXPECT_EQ(cells[static_cast<size_t>(col - 1)].ch, "|") << "row " << windowRow << " col " << col;
            EXPECT_EQ(cells[static_cast<size_t>(col - 1)].fg, 4) << "bar in blue, row " << windowRow;
        }
        // Rank numbers in grey, byte counts in magenta.
        EXPECT_EQ(cells[1].fg, 7) << windowRow;
        EXPECT_EQ(cells[36].fg, 5) << windowRow;
        EXPECT_EQ(cells[41].fg, 7) << windowRow;
        const std::string rank = cells[1].ch + cells[2].ch;
        EXPECT_EQ(std::stoi(rank), windowRow - 3);
    }
    std::vector<std::string> plain = splitLines(capture(false));
    EXPECT_NE(plain[static_cast<size_t>(23 + offset - 1)].find("Press any key"), std::string::npos) << capture(false);

    // Too narrow: a notice; 80 by 24: the status rows stay on top and the
    // view follows the cursor down to the prompt.
    runCommand(tmux("resize-window -t door -x 70 -y 25"));
    EXPECT_TRUE(waitFor("the door needs 80", 10)) << capture(false);
    runCommand(tmux("resize-window -t door -x 80 -y 24"));
    ASSERT_TRUE(waitFor("Press any key", 10)) << capture(false);
    plain = splitLines(capture(false));
    EXPECT_NE(plain[0].find("User:"), std::string::npos) << capture(false);
    EXPECT_NE(plain[23].find("Press any key"), std::string::npos) << capture(false);

    runCommand(tmux("send-keys -t door x"));
    ASSERT_TRUE(waitFor("EXIT=", 10)) << capture(false);
    const std::string after = capture(false);
    EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
    // Canonical mode and echo are back; the bulletin was on the alternate screen.
    EXPECT_NE(after.find("icanon"), std::string::npos) << after;
    EXPECT_EQ(after.find("-icanon"), std::string::npos) << after;
    EXPECT_EQ(after.find("-echo "), std::string::npos) << after;
    EXPECT_EQ(after.find("Press any key"), std::string::npos) << after;
}

// A start-up failure's lines stay on the sysop's screen after the door has
// left its alternate screen.
TEST_F(TmuxReport, StartupFailureLinesStayOnTheNormalScreen) {
    std::string script = "env TOLVAR=" + board_ + "/missing TOLVAR_CONSOLE=tty " + ZORVA_DOOR_BINARY +
                         " 1; echo EXIT=\\$?; sleep 60";
    ASSERT_EQ(std::system((tmux("new-session -d -s door -x 80 -y 25 ") + "\"" + script + "\"").c_str()), 0);
    ASSERT_TRUE(waitFor("EXIT=", 15)) << capture(false);
    const std::string after = capture(false);
    EXPECT_NE(after.find("\u2500\u2500\u2500\u2500"), std::string::npos) << after;   // the rule of 0xC4
    EXPECT_NE(after.find("\u25A0 "), std::string::npos) << after;                     // lines begin with 0xFE
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A note for the sysop (here: the prompt texts are missing) would be lost
// on the alternate screen; it shows once on the normal screen after the end.
TEST_F(TmuxReport, ANoteWaitsForTheNormalScreen) {
    ASSERT_EQ(std::remove((board_ + "/board/SYSTEM/STRS1.1").c_str()), 0);
    std::string script = "env TOLVAR=" + board_ + "/board " + ZORVA_DOOR_BINARY + " 1; echo EXIT=\\$?; sleep 60";
    ASSERT_EQ(std::system((tmux("new-session -d -s door -x 80 -y 25 ") + "\"" + script + "\"").c_str()), 0);
    ASSERT_TRUE(waitFor("Dnload:", 15)) << capture(false);
    runCommand(tmux("send-keys -t door x"));
    ASSERT_TRUE(waitFor("EXIT=", 15)) << capture(false);
    const std::string after = runCommand(tmux("capture-pane -p -S - -t door"));
    EXPECT_EQ(occurrences(after, "zorvatop: Prompt texts not loaded"), 1u) << after;
    EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
}

// The closing lines reach the sysop's terminal once, also when standard
// error is that terminal (the pane), as in every local session started by
// hand.
struct ClosingCase {
    const char* name;
    const char* keys;      // sent at the bulletin's prompt; null: the start-up is refused
    const char* reason;    // the last closing line
    int exitCode;
};
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class TmuxClosingLines : public TmuxReport, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(TmuxClosingLines, ShowOnceOnTheNormalScreen) {
    const ClosingCase& c = GetParam();
    const std::string home = board_ + (c.keys ? "/board" : "/missing");
    std::string script = "env TOLVAR=" + home + " " + ZORVA_DOOR_BINARY + " 1; echo EXIT=\\$?; sleep 60";
    ASSERT_EQ(std::system((tmux("new-session -d -s door -x 80 -y 25 ") + "\"" + script + "\"").c_str()), 0);
    if (c.keys) {
        ASSERT_TRUE(waitFor("Press any key", 15)) << capture(false);
        runCommand(tmux(std::string("send-keys -t door ") + c.keys));
    }
    ASSERT_TRUE(waitFor("EXIT=", 15)) << capture(false);
    const std::string after = runCommand(tmux("capture-pane -p -S - -t door"));
    EXPECT_NE(after.find("EXIT=" + std::to_string(c.exitCode)), std::string::npos) << after;
    EXPECT_EQ(occurrences(after, "Zorva Door Kit"), 1u) << after;
    std::string rule;
    for (int i = 0; i < 76; ++i) rule += "\u2500";
    EXPECT_EQ(occurrences(after, rule), 1u) << after;
    EXPECT_EQ(occurrences(after, c.reason), 1u) << after;
    EXPECT_EQ(occurrences(after, "Closing Comport."), c.keys ? 1u : 0u) << after;
    // A refusal's help follows once, after the closing lines.
    if (!c.keys) {
        EXPECT_EQ(occurrences(after, "zorvatop: looked for"), 1u) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheSession, TmuxClosingLines,
    ::testing::Values(ClosingCase{"AltH", "M-h", "\u25A0 Sysop hangup.", 0},
                      ClosingCase{"AltX", "M-x", "\u25A0 Sysop exit.", 100},
                      ClosingCase{"RefusedStartUp", nullptr, "does not exist!", 1}),
    [](const ::testing::TestParamInfo<ClosingCase>& row) { return std::string(row.param.name); });

}  // namespace
