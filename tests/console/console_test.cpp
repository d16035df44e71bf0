/*
 * Checks the console that draws no picture and writes finished lines of text to a descriptor, and
 * its selection through the environment. The output test gives the console the write end of a
 * pipe, puts text on the shared screen, refreshes, and compares what comes out of the read end.
 */
#include "console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "console/console_none.h"
#include "testing/screen_helpers.h"
#include "pc/text_screen.h"

namespace {

std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    // The read end is non-blocking, so an empty pipe returns -1 and ends the loop instead of
    // hanging the test.
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

class NoneConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshScreen(25);
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// The closing lines reach standard error as UTF-8, the BBS's log keeps them.
TEST_F(NoneConsoleTest, LinesAfterATextModeResetGoOutAsUtf8) {
    std::unique_ptr<Console> none(makeNoneConsole(fds[1]));
    screenWriteText("drawn before the reset\r\n");
    none->refresh(true);
    EXPECT_EQ(drain(fds[0]), "");
    textMode3(25);
    screenWriteText("Zorva door\r\n" + std::string(3, '\xC4') + "\r\n\xFE Lost carrier");
    // The last line has no line end yet, so a refresh holds it back and close() sends it.
    none->refresh(true);
    EXPECT_EQ(drain(fds[0]), "Zorva door\n\u2500\u2500\u2500\n");
    none->close();
    EXPECT_EQ(drain(fds[0]), "\u25A0 Lost carrier\n");
}

TEST_F(NoneConsoleTest, ChosenByTheEnvironment) {
    setenv("TOLVAR_CONSOLE", "none", 1);
    openConsole();
    EXPECT_EQ(console().inputDescriptor(), -1);
    EXPECT_EQ(screenHeight(), 25);
    closeConsole();
    unsetenv("TOLVAR_CONSOLE");
}

}  // namespace
