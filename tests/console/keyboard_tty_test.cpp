// The sysop's terminal as the PC keyboard: real sequences read from a
// descriptor as the terminal fills it, the lone Escape's pause on the clock,
// and the edited line.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "keys/key_decoder.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "testing/fake_clock.h"

namespace {

const std::string esc = "\x1B";

// An extended key reaches the program as two characters, a zero and then the scan code, so F1 is 0
// followed by 59. The zero is built by count because a plain literal would end at it.
std::string extended(int scan) {
    return std::string(1, '\0') + std::string(1, static_cast<char>(scan));
}

// The tty keyboard reads a descriptor as the terminal fills it.
class TtyKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        installFakeClock().set(10, 0, 0);
        ASSERT_EQ(pipe(fds), 0);
        keys = makeTtyKeyboard(fds[0]);
        textMode3(25);
    }
    void TearDown() override {
        delete keys;
        close(fds[0]);
        // ClosedTerminalGivesNoKeysAndNoHang closes the write end itself and sets it to -1, so it
        // is not closed twice.
        if (fds[1] >= 0) close(fds[1]);
        uninstallFakeClock();
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string readAll() {
        std::string out;
        while (keys->keyWaiting()) out.push_back(static_cast<char>(keys->readKey()));
        return out;
    }
    int fds[2] = {-1, -1};
    Keyboard* keys = nullptr;
};

TEST_F(TtyKeyboardTest, RealSequencesBecomePcKeys) {
    // In order these are F1, Shift-F1, Ctrl-F10, Alt-H, Alt-1, Page Up, cursor up, the Linux
    // console's form of F1, and a plain letter. They are sent in one write, so the decoder has to
    // find where one sequence ends and the next begins.
    send(esc + "OP" + esc + "[1;2P" + esc + "[21;5~" + esc + "h" + esc + "1" + esc + "[5~" + esc + "[A" +
         esc + "[[A" + "z");
    EXPECT_EQ(readAll(), extended(59) + extended(84) + extended(103) + extended(35) + extended(120) +
                             extended(73) + extended(72) + extended(59) + "z");
}

TEST_F(TtyKeyboardTest, LoneEscapeComesAfterThePause) {
    send(esc);
    EXPECT_FALSE(keys->keyWaiting());
    // While an Escape is undecided the time left is positive, so a caller knows how long to wait.
    // After the key is taken it is -1, nothing pending.
    EXPECT_GT(keys->msUntilSettled(), 0);
    fakeClock().advanceMs(escapePauseMs);
    ASSERT_TRUE(keys->keyWaiting());
    EXPECT_EQ(keys->readKey(), 27);
    EXPECT_EQ(keys->msUntilSettled(), -1);
}

TEST_F(TtyKeyboardTest, SplitSequenceAcrossWrites) {
    send(esc + "[2");
    EXPECT_FALSE(keys->keyWaiting());
    // The 20 ms gap must not turn the started sequence into a lone Escape: both halves together
    // still read as Ctrl-F10.
    fakeClock().advanceMs(20);
    send("1;5~");
    EXPECT_EQ(readAll(), extended(103));
}

TEST_F(TtyKeyboardTest, ReadLineEditsAndEchoes) {
    // The 0x7F removes the b, the cursor key adds nothing to the line, and the carriage return
    // ends it.
    send(std::string("ab") + "\x7F" + "c" + esc + "[A" + "d\r");
    EXPECT_EQ(keys->readLine(10), "acd");
    EXPECT_EQ(screenRowText(1).substr(0, 4), "acd ");
}

TEST_F(TtyKeyboardTest, ReadLineStopsAtItsMaximum) {
    send("abcdef\r");
    EXPECT_EQ(keys->readLine(3), "abc");
}

TEST_F(TtyKeyboardTest, ClosedTerminalGivesNoKeysAndNoHang) {
    // Closing the only write end makes the descriptor report end of file, where waiting for a key
    // would never finish.
    close(fds[1]);
    fds[1] = -1;
    EXPECT_FALSE(keys->keyWaiting());
    EXPECT_EQ(keys->readKey(), 0);
    EXPECT_EQ(keys->readLine(5), "");
}

}  // namespace
