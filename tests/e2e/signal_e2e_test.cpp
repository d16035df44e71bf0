// Signals wherever the door is: in the scan of a huge USERS.DAT, under a
// flood of caller bytes that are no keys, while its output waits on a caller
// who reads nothing, in a local session at the console. Each state would
// hold the door for far longer than the test waits; a signal must end it at
// once, with its code, the node freed on a hang-up and the terminal put
// back. And the file-size limit, which must not kill the door.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fault_harness_helpers.h"

namespace fs = std::filesystem;

namespace {

const std::string pausePromptText = "Press any key";
// Far longer than a door needs to end on a signal, far shorter than any of
// the states below lasts on its own.
constexpr int endWithinMs = 5000;

enum class State { usersScan, nopFlood, subnegotiationFlood, xoffFlood, uartFlood, fullPipe, localConsole };

struct StateCase {
    const char* name;
    State state;
};

struct EndCase {
    const char* name;
    int sig;
    int code;   // a hang-up is a lost carrier
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

using SignalInStateCase = std::tuple<StateCase, EndCase>;

class SignalInState : public ::testing::TestWithParam<SignalInStateCase> {
protected:
    static std::vector<std::string> boardArgs(State state) {
        if (state == State::localConsole) return {"--mode", "local"};
        if (state == State::uartFlood) return {"--mode", "uart"};
        return {};
    }
    static DoorOptions optionsFor(State state) {
        DoorOptions options;
        switch (state) {
        case State::nopFlood:
        case State::subnegotiationFlood:
            options.caller = CallerKind::pipes;
            options.env = {{"TOLVAR_COM1", "stdio+telnet"}};
            break;
        case State::xoffFlood:
        case State::uartFlood: options.caller = CallerKind::pipes; break;
        case State::fullPipe:
            options.caller = CallerKind::pipes;
            options.callerStopsReading = true;
            break;
        case State::localConsole: options.sysopTerminal = true; break;
        default: break;
        }
        return options;
    }
    // Brings the door into the state; false when it never got there.
    static bool enter(State state, FaultBoard& board, DoorProcess& door) {
        switch (state) {
        case State::usersScan: return door.waitForOpenFile("USERS.DAT");
        case State::nopFlood: return flood(door, std::string("\xFF\xF1", 2));
        case State::subnegotiationFlood: {
            if (!door.waitForCaller(pausePromptText)) return false;
            door.sendCaller(std::string("\xFF\xFA\x18", 3));   // opened, never closed
            return flood(door, "x");
        }
        case State::xoffFlood:
        case State::uartFlood: return flood(door, "\x13");
        case State::fullPipe: return door.waitUntilAsleep();
        case State::localConsole: return door.waitForSysop(pausePromptText);
        }
        (void)board;
        return false;
    }
    // The flood runs, and the door has read a good part of it.
    static bool flood(DoorProcess& door, const std::string& unit) {
        if (!door.waitForCaller(pausePromptText)) return false;
        const unsigned long long before = door.bytesRead();
        door.floodCaller(unit);
        for (int i = 0; i < 500; ++i) {
            if (door.bytesRead() > before + (1u << 20)) return true;
            door.waitForCaller("\x01never", 10);
        }
        return false;
    }
};

TEST_P(SignalInState, EndsAtOnce) {
    const auto& [state, end] = GetParam();
    FaultBoard board(boardArgs(state.state));
    if (state.state == State::usersScan) {
        // 200 GB of users that never rank, all but the first few a hole.
        fs::resize_file(board.path("DATA/USERS.DAT"), 200'000'000'000ull);
    }
    DoorProcess door(board, optionsFor(state.state));
    ASSERT_TRUE(enter(state.state, board, door)) << state.name;
    door.signal(end.sig);
    EXPECT_EQ(door.wait(endWithinMs), end.code) << door.errors();
    EXPECT_FALSE(door.killedBySignal());
    if (end.sig == SIGHUP) expectNodeFree(board);
    if (optionsFor(state.state).sysopTerminal) expectTerminalRestored(door);
}

INSTANTIATE_TEST_SUITE_P(
    States, SignalInState,
    ::testing::Combine(::testing::Values(StateCase{"UsersScan", State::usersScan},
                                         StateCase{"NopFlood", State::nopFlood},
                                         StateCase{"SubnegotiationFlood", State::subnegotiationFlood},
                                         StateCase{"XoffFlood", State::xoffFlood},
                                         StateCase{"XoffFloodThroughTheUart", State::uartFlood},
                                         StateCase{"FullPipe", State::fullPipe},
                                         StateCase{"LocalConsole", State::localConsole}),
                       ::testing::Values(EndCase{"Term", SIGTERM, 143}, EndCase{"Int", SIGINT, 130},
                                         EndCase{"HangUp", SIGHUP, 0},
                                         EndCase{"RealTime", SIGRTMIN + 2, 128 + SIGRTMIN + 2})),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
    });

// The capture file grows past the file-size limit: the write fails (no
// SIGXFSZ kills the door) and the door ends as on a full disk.
TEST(FileSizeLimit, EndsAsADiskWriteErrorWithTheTerminalRestored) {
    FaultBoard board({"--capture"});
    DoorOptions options;
    options.sysopTerminal = true;
    options.fileSizeLimit = 1000;
    DoorProcess door(board, options);
    EXPECT_EQ(door.answerUntilEnd({pausePromptText}, "\r"), 101) << door.errors();
    EXPECT_FALSE(door.killedBySignal());
    expectTerminalRestored(door);
}

}  // namespace
