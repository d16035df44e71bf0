// A whole door run that ends by itself at the closing pause prompt: in
// process under the fake clock with "User timeout", and as the built binary
// with a drop file whose time is used up ("Usertime expired"). Both leave
// NODE.<node> showing the node free and end with exit code 0.
#include <gtest/gtest.h>

#include <string>

#include "app/report.h"
#include "door/records.h"
#include "door/startup.h"
#include "support/board_fixture.h"
#include "support/door_session.h"
#include "support/run_program.h"
#include "util/clock_text.h"

namespace {

const char pausePromptText[] = "Press any key to continue...";

// A remote caller on COM1 through the FOSSIL driver.
void planRemoteBoard(BoardFixture& board, const std::string& logonTime, int32_t timeLeft) {
    board.planFossilCaller(logonTime, timeLeft);
    board.config.hangupText = "BYE-BYE";
    board.users = {{"ALICE", 5000.0, 0}, {"BOB", 3000.0, 0}};
    board.boardStats = {BoardStatsFields{}};
    board.strings[71] = pausePromptText;
    board.writeAll();
    board.useAsTolvar();
}

void expectNodeFree(const BoardFixture& board) {
    ASSERT_TRUE(board.exists("DATA/NODE.1"));
    std::string node = board.readFile("DATA/NODE.1");
    ASSERT_EQ(node.size(), nodeRecordSize);
    EXPECT_EQ(node[71], 0);
    EXPECT_EQ(node.substr(1, static_cast<size_t>(node[0])), "TEST CALLER");
}

TEST(SessionEndE2E, IdleAtThePausePromptEndsWithUserTimeout) {
    BoardFixture board;
    planRemoteBoard(board, "10:00:00", 3600);
    DoorSession door(Node::remote, "10:00:30");
    int code = door.runUntilEnd([] {
        const char* argv[] = {"zorvatop", "1"};
        doorStartup(2, argv);
        runReport();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(clockText(), "10:06:00");
    std::string sent = door.sent();
    size_t prompt = sent.find(pausePromptText);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_NE(sent.find("BYE-BYE\r\r", prompt), std::string::npos);
    EXPECT_NE(door.screen().find("\xFE User timeout"), std::string::npos) << door.screen();
    expectNodeFree(board);
}

TEST(SessionEndE2E, BinaryEndsAtThePausePromptWhenTheTimeIsUsedUp) {
    BoardFixture board;
    // Logged on now with nothing left: the first key wait ends the session.
    planRemoteBoard(board, clockText(), 0);
    board.writeFile("TEXT/NOTIME.PCB", "Your time is up for today.\r\n");
    ProgramRun run;
    run.args = {"1"};
    run.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", "stdio"}};
    run.timeoutMs = 15000;
    ProgramResult result = runProgram(ZORVA_DOOR_BINARY, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    size_t prompt = result.out.find(pausePromptText);
    ASSERT_NE(prompt, std::string::npos) << result.out;
    size_t notice = result.out.find("Your time is up for today.", prompt);
    EXPECT_NE(notice, std::string::npos);
    EXPECT_NE(result.out.find("BYE-BYE\r\r", notice), std::string::npos);
    EXPECT_NE(result.err.find("Closing Comport."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usertime expired"), std::string::npos) << result.err;
    expectNodeFree(board);
}

}  // namespace
