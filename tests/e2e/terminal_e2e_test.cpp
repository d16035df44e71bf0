// The caller's terminal end to end: the built door on a telnet socket with
// nothing set on the port, a client that answers the telnet terminal type,
// the window size (later changed, once malformed) and the charset probe as
// a UTF-8 terminal does; `who` and `who --json` say what was found.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/fault_harness_helpers.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;

const std::string iac = "\xFF", sb = "\xFF\xFA", se = "\xFF\xF0";

std::string windowSize(int columns, int rows) {
    std::string payload{static_cast<char>(columns >> 8), static_cast<char>(columns & 0xFF),
                        static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF)};
    return sb + "\x1F" + payload + se;
}

class TerminalE2E : public ::testing::Test {
protected:
    void TearDown() override {
        door_.reset();
    }
    void startNode() {
        DoorOptions options;
        options.env = {{"TOLVAR_ATTACH", attachDir_}, {"TOLVAR_COM1", "stdio+telnet"}};
        door_ = std::make_unique<DoorProcess>(board_, options);
    }
    std::string who(const std::string& args = "") const {
        return runCommand("env TOLVAR=" + board_.dir + " TOLVAR_ATTACH=" + attachDir_ + " " + ZORVA_DOOR_BINARY +
                          " who " + args + " 2>&1");
    }
    bool whoSays(const std::string& text) const {
        return eventually([&] { return who("--json").find(text) != std::string::npos; }, 5000);
    }

    FaultBoard board_;
    std::unique_ptr<DoorProcess> door_;
    TempFolder attachFolder_{"zorva-terminal"};
    const std::string attachDir_ = attachFolder_.path;
};

TEST_F(TerminalE2E, ATelnetClientsTypeWindowAndCharsetAreFoundAndShown) {
    startNode();
    // The offer asks for the terminal type and the window size; the probe
    // follows at once.
    ASSERT_TRUE(door_->waitForCaller("\x1b[6n")) << door_->caller;
    EXPECT_NE(door_->caller.find("\xFF\xFD\x18\xFF\xFD\x1F"), std::string::npos);
    door_->sendCaller("\xFF\xFB\x18"s + "\xFF\xFB\x1F" + windowSize(80, 24) + "\x1b[4;2R");
    ASSERT_TRUE(door_->waitForCaller(sb + "\x18\x01" + se)) << "the terminal type is asked for";
    door_->sendCaller(sb + "\x18"s + '\0' + "XTERM-256COLOR" + se);
    ASSERT_TRUE(door_->waitForCaller("Press any key")) << door_->caller;
    // UTF-8 from now on: the prompt's bytes are the same, the probe's erase
    // came before the bulletin.
    EXPECT_LT(door_->caller.find("\x1b[K"), door_->caller.find("\x1b[2J"));
    EXPECT_TRUE(whoSays("\"terminal\":\"XTERM-256COLOR\",\"window\":\"80x24\",\"charset\":\"utf8\","
                        "\"charset_from\":\"probe\""))
        << who("--json");
    EXPECT_NE(who().find("XTERM-256COLOR 80x24 utf8 (probe)"), std::string::npos) << who();

    // A later change is taken; a malformed report and one past the bound
    // change nothing and break nothing.
    door_->sendCaller(windowSize(132, 50));
    EXPECT_TRUE(whoSays("\"window\":\"132x50\"")) << who("--json");
    // An option the door refuses, after them: its refusal shows that the
    // door has read both reports.
    door_->sendCaller(sb + "\x1F\x00\x50\x00"s + se + sb + "\x1F" + std::string(500, 'x') + se + "\xFF\xFD\x63");
    ASSERT_TRUE(door_->waitForCaller("\xFF\xFC\x63")) << "the refusal of an unknown option";
    EXPECT_NE(who("--json").find("\"window\":\"132x50\""), std::string::npos) << who("--json");
    door_->sendCaller("x");
    EXPECT_EQ(door_->wait(), 0) << door_->errors();
}

// A client that never answers: CP437 after at most the probe's wait, and
// the sysop is told so.
TEST_F(TerminalE2E, ATerminalThatNeverAnswersIsCp437) {
    startNode();
    ASSERT_TRUE(door_->waitForCaller("Press any key")) << door_->caller;
    EXPECT_TRUE(whoSays("\"charset\":\"cp437\",\"charset_from\":\"no answer\"")) << who("--json");
    door_->sendCaller("x");
    EXPECT_EQ(door_->wait(), 0) << door_->errors();
}

}  // namespace
