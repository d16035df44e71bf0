// The speed a FOSSIL node's serial device runs at: the door binary on a
// pseudo-terminal pair as tty:<device>, the speed read back with termios
// while the caller sits at the bulletin's prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fault_harness_helpers.h"

namespace {

struct SpeedCase {
    const char* name;
    int32_t configured;   // the configuration's portSpeed
    speed_t before;       // the device's speed when the door starts
    speed_t after;        // what it runs at once the door has opened it
    bool noted;           // the sysop is told the speed could not be set
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class FossilPortSpeed : public ::testing::TestWithParam<SpeedCase> {
protected:
    void TearDown() override {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    // Reads the caller's side until text arrives; false after ten seconds.
    bool readUntil(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    int master = -1, slave = -1;
    std::string received;
};

TEST_P(FossilPortSpeed, TheDeviceRunsAtTheConfiguredSpeedOrKeepsItsOwn) {
    const SpeedCase& c = GetParam();
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    ::cfsetispeed(&t, c.before);
    ::cfsetospeed(&t, c.before);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    const std::string device = ::ttyname(slave);

    FaultBoard board;
    board.editConfig([&](DoorConfig& config) { config.portSpeed = c.configured; });
    DoorOptions options;
    options.env = {{"TOLVAR_COM1", "tty:" + device}};
    DoorProcess door(board, options);
    ASSERT_TRUE(readUntil("Press any key")) << door.errors();

    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.after);
    EXPECT_EQ(::cfgetispeed(&t), c.after);
    ASSERT_EQ(::write(master, "x", 1), 1);
    EXPECT_EQ(door.wait(), 0) << door.errors();
    const std::string note = "COM1: no FOSSIL code for " + std::to_string(c.configured) + " bps";
    EXPECT_EQ(occurrences(door.errors(), note), c.noted ? 1u : 0u) << door.errors();
}

INSTANTIATE_TEST_SUITE_P(
    OnAPseudoTerminal, FossilPortSpeed,
    ::testing::Values(SpeedCase{"At38400", 38400, B9600, B38400, false},
                      SpeedCase{"At19200", 19200, B38400, B19200, false},
                      SpeedCase{"At2400", 2400, B38400, B2400, false},
                      SpeedCase{"At57600TheLineKeeps115200", 57600, B115200, B115200, true},
                      SpeedCase{"At115200TheLineKeeps57600", 115200, B57600, B57600, true}),
    [](const ::testing::TestParamInfo<SpeedCase>& row) { return std::string(row.param.name); });

}  // namespace
