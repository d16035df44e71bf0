// A demo-board session with capture on: every bulletin line the caller got
// is in TOLCAP.<node>, without colours, 80 characters a line; a second
// session appends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The text of a line as the screen shows it: ESC [ ... sequences removed.
std::string withoutSequences(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            i += 2;
            while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
            continue;
        }
        text += line[i];
    }
    return text;
}

class CaptureSession : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zorva-capture-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::string generate = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir '" + dir.string() +
                               "/board' --node 2 --users 60 --seed 3 --mode telnet --capture";
        ASSERT_EQ(std::system(generate.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    // One session, the caller on standard input and output pressing a key.
    std::string runDoor() {
        fs::path out = dir / "caller.out";
        // The key's writer stays open while the door runs: an end of input
        // would be the caller hanging up.
        std::string run = "bash -c \"TOLVAR='" + dir.string() + "/board' TOLVAR_CONSOLE=none TOLVAR_COM1=stdio " +
                          ZORVA_DOOR_BINARY + " 2 < <(printf x; sleep 5 2>/dev/null </dev/null) > '" + out.string() + "' 2>/dev/null\"";
        EXPECT_EQ(std::system(run.c_str()), 0);
        return readAll(out);
    }
    std::string captured() { return readAll(dir / "board" / "LOG" / "TOLCAP.2"); }
};

TEST_F(CaptureSession, BulletinLinesReachTheCaptureFile) {
    std::string sent = runDoor();
    std::string file = captured();
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(file.size() % 82, 0u);
    std::vector<std::string> rows = splitCrLf(file);
    for (const std::string& row : rows) {
        EXPECT_EQ(row.size(), 80u);
        EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
    }
    std::vector<std::string> lines = splitCrLf(sent);
    ASSERT_GE(lines.size(), 20u);
    for (const std::string& line : lines) {
        std::string shown = withoutSequences(line);
        if (shown.empty()) continue;
        bool found = false;
        for (const std::string& row : rows) found = found || row.find(shown) != std::string::npos;
        EXPECT_TRUE(found) << "not captured: " << shown;
    }

    // A second session on the node appends to the same file.
    runDoor();
    std::string both = captured();
    EXPECT_EQ(both.size(), 2 * file.size());
    EXPECT_EQ(both.compare(0, file.size(), file), 0);
}

}  // namespace
