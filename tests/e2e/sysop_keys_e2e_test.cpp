// The sysop at a real terminal (tmux) on the demo board: the status line
// keys at the bulletin's closing prompt, time and capture keys inside a
// line chat, then the hang-up key ending the session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(text.substr(start, end - start));
    }
    return rows;
}

// The minutes shown after "Time:" in the status line's first row.
int minutesShown(const std::string& row) {
    const size_t at = row.find("Time:");
    return at == std::string::npos ? -9999 : std::atoi(row.c_str() + at + 5);
}

class SysopAtTerminal : public ::testing::Test {
protected:
    fs::path dir;
    std::string tmux;

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        std::string pattern = (fs::temp_directory_path() / "zorva-sysop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        tmux = "tmux -S '" + (dir / "tmux.sock").string() + "' -f /dev/null";   // the test's own terminal server
        const std::string generate = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir '" + board().string() + "'";
        ASSERT_EQ(std::system(generate.c_str()), 0);
    }
    void TearDown() override {
        if (tmux.empty()) return;
        std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
        fs::remove_all(dir);
    }

    fs::path board() const { return dir / "board"; }

    // The door in an 80x25 pane; its exit code goes to a file, everything
    // the terminal receives to a log (the closing lines are shown on the
    // terminal's own screen, which the console gives back at the end).
    void startDoor() {
        const std::string run = "env TOLVAR='" + board().string() + "' " + ZORVA_DOOR_BINARY + " 1; echo \\$? > '" +
                                (dir / "exit-code").string() + "'; exec sleep 600";
        ASSERT_EQ(std::system((tmux + " new-session -d -x 80 -y 25 -s door \"" + run + "\"").c_str()), 0);
        ASSERT_EQ(std::system((tmux + " pipe-pane -t door -o 'cat >> " + (dir / "terminal.log").string() + "'").c_str()), 0);
    }
    std::vector<std::string> screen() { return lines(commandOutput(tmux + " capture-pane -p -t door")); }
    void press(const std::string& key) { std::system((tmux + " send-keys -t door " + key).c_str()); }

    // Polls the pane until the check holds (at most ten seconds).
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& check, std::string& last) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::vector<std::string> rows = screen();
            last.clear();
            for (const std::string& r : rows) last += r + "\n";
            if (rows.size() >= 2 && check(rows)) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    bool waitForFile(const fs::path& path) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(path) || fs::file_size(path) == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

int rowHolding(const std::vector<std::string>& rows, const std::string& text) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

TEST_F(SysopAtTerminal, StatusKeysTimeCaptureAndHangUp) {
    startDoor();
    std::string shown;
    using Rows = std::vector<std::string>;

    ASSERT_TRUE(waitFor([](const Rows& r) { return r[0].rfind(" User:", 0) == 0 && rowHolding(r, "Dnload:") > 0; }, shown))
        << shown;
    const int totalsRow = rowHolding(screen(), "Dnload:");
    const int minutes = minutesShown(screen()[0]);
    EXPECT_NE(screen()[0].find("Flags: [Ascqf-]"), std::string::npos) << shown;

    // F10 off: both status rows blank, the bulletin stays on its rows.
    press("F10");
    ASSERT_TRUE(waitFor([](const Rows& r) { return r[0].find_first_not_of(' ') == std::string::npos &&
                                                   r[1].find_first_not_of(' ') == std::string::npos; }, shown))
        << shown;
    EXPECT_EQ(rowHolding(screen(), "Dnload:"), totalsRow) << shown;
    press("F10");
    ASSERT_TRUE(waitFor([](const Rows& r) { return r[0].rfind(" User:", 0) == 0; }, shown)) << shown;
    EXPECT_EQ(rowHolding(screen(), "Dnload:"), totalsRow) << shown;

    // Alt-2: the transfer totals page.
    press("M-2");
    ASSERT_TRUE(waitFor([](const Rows& r) { return r[1].find(" UL:") != std::string::npos &&
                                                   r[1].find(" DL:") != std::string::npos; }, shown))
        << shown;
    // Alt-I: the first info page, location and free memory only.
    press("M-i");
    ASSERT_TRUE(waitFor([](const Rows& r) { return r[1].rfind(" Location:", 0) == 0 && r[1].find("UL:") == std::string::npos &&
                                                   r[1].find("Heap memory") == std::string::npos &&
                                                   r[1].find('k') != std::string::npos; }, shown))
        << shown;

    // F1: a line chat; inside it PgUp adds five minutes and Alt-Q starts
    // capturing.
    press("F1");
    ASSERT_TRUE(waitFor([](const Rows& r) { return rowHolding(r, "The sysop is here to chat with you") >= 0; }, shown))
        << shown;
    press("PPage");
    ASSERT_TRUE(waitFor([&](const Rows& r) { return minutesShown(r[0]) >= minutes + 4; }, shown)) << shown;
    EXPECT_LE(minutesShown(screen()[0]), minutes + 5) << shown;
    press("M-q");
    ASSERT_TRUE(waitFor([](const Rows& r) { return r[0].find("Flags: [AscQf-]") != std::string::npos; }, shown))
        << shown;
    EXPECT_TRUE(fs::exists(board() / "LOG" / "TOLCAP.1"));

    // Alt-H: the session ends, the node is freed, the closing lines end with
    // the reason.
    press("M-h");
    ASSERT_TRUE(waitForFile(dir / "exit-code")) << shown;
    EXPECT_EQ(readAll(dir / "exit-code"), "0\n");
    EXPECT_TRUE(fs::exists(board() / "DATA" / "NODE.1"));
    const std::string log = readAll(dir / "terminal.log");
    const size_t closing = log.rfind("Closing Comport.");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_NE(log.find("Sysop hangup.", closing), std::string::npos);
}

}  // namespace
