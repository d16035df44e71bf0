// The whole report in process on a local node: start-up from a fixture
// tree, the bulletin on the local screen model, the key, the end code.
#include <gtest/gtest.h>

#include "app/report.h"
#include "door/startup.h"
#include "door/state.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/scripted_keyboard.h"
#include "testing/screen_helpers.h"
#include "support/board_fixture.h"

namespace {

class ReportScreenTest : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        resetDoorState();
        installFakeClock();
        installScriptedKeyboard();
        // 50 rows, so the closing line break does not scroll the bulletin.
        freshScreen(50);
        board.useAsTolvar();
        board.config.use50Lines = 1;
        board.drop.statusLineOn = 1;
        board.strings[71] = "Press any key";
    }
    void TearDown() override {
        resetDoorState();
        uninstallScriptedKeyboard();
        uninstallFakeClock();
    }

    int runDoor() {
        board.writeAll();
        scriptedKeyboard().type("x", 1000);
        const char* argv[] = {"zorvatop", "1"};
        try {
            doorStartup(2, argv);
            runReport();
        } catch (const ProcessEnd& end) {
            return end.code;
        }
        return -1;
    }
};

std::string rankCell(const std::string& rank, const std::string& name18, const std::string& bytes14) {
    return "|" + rank + "| " + name18 + " " + bytes14 + " ";
}

// Names are the users' own text: codes in them are shown, never carried out.
TEST_F(ReportScreenTest, CodesInANameAreShownNotRun) {
    board.users = {{"@CLS@@PAUSE@X", 500.0, 0}, {"@X4F@USERNAME@", 400.0, 0}};
    ASSERT_EQ(runDoor(), 0) << dumpScreen();
    EXPECT_EQ(scriptedKeyboard().keysRead(), 1u);   // only the closing prompt waited
    const std::string screen = dumpScreen();
    EXPECT_NE(screen.find("|01| @CLS@@PAUSE@X     "), std::string::npos) << screen;
    EXPECT_NE(screen.find("|02| @X4F@USERNAME@    "), std::string::npos) << screen;
}

// Nor do controls and escape sequences in a name act on the screen: each
// byte is its glyph, so the frame stays whole around it.
TEST_F(ReportScreenTest, ControlsInANameAreGlyphsInAWholeFrame) {
    board.users = {{"\x1b[2J\x1b]0;x\x07", 500.0, 0}, {"A\b\bB\r\nC\x1b[6n", 400.0, 0}};
    for (int i = 0; i < 28; ++i) board.users.push_back({"U" + std::to_string(i), 100.0 + i, 0});
    ASSERT_EQ(runDoor(), 0) << dumpScreen();
    EXPECT_EQ(scriptedKeyboard().keysRead(), 1u);
    EXPECT_EQ(rowText(6).substr(0, 39), rankCell("01", "\x1b[2J\x1b]0;x\x07        ", "           500"));
    EXPECT_EQ(rowText(7).substr(0, 39), rankCell("02", "A\b\bB\r\nC\x1b[6n       ", "           400"));
    for (int row = 3; row <= 24; ++row) {
        const std::string text = rowText(row);
        ASSERT_EQ(text.size(), 79u) << "row " << row << "\n" << dumpScreen();
        if (row >= 6 && row <= 20) {
            EXPECT_EQ(text[39], '|') << "row " << row;
        }
    }
}

TEST_F(ReportScreenTest, BulletinFillsRowsThreeTo24) {
    board.users = {{"ALICE", 1234567.0, 0}, {"BORIS", 1234567.0, 0}, {"HIDDEN", 9e9, 1}};
    for (int i = 0; i < 30; ++i) board.users.push_back({"U" + std::to_string(i), 100.0 + i, 0});
    board.boardStats = {{1, 2, 3.0, 4.0}};
    ASSERT_EQ(runDoor(), 0) << dumpScreen();
    EXPECT_EQ(scriptedKeyboard().keysRead(), 1u);
    EXPECT_EQ(rowText(3), "." + std::string(77, '-') + ".") << dumpScreen();
    EXPECT_EQ(rowText(4).substr(0, 30), "| Zorva Top Uploaders v1.00 - ");
    EXPECT_EQ(cellText(4, 79, 1), "|");
    EXPECT_EQ(rowText(6), rankCell("01", "ALICE             ", "     1.234.567") +
                              rankCell("16", "U16               ", "           116") + "|");
    EXPECT_EQ(rowText(7).substr(0, 39), rankCell("02", "BORIS             ", "     1.234.567"));
    EXPECT_EQ(rowText(20), rankCell("15", "U17               ", "           117") +
                               rankCell("30", "U2                ", "           102") + "|");
    EXPECT_EQ(rowText(21), "|--+" + std::string(35, '-') + "+--+" + std::string(35, '-') + "|");
    EXPECT_EQ(rowText(22).substr(0, 47), "| Upload:               4 Bytes /       2 Files");
    EXPECT_EQ(rowText(23).substr(0, 47), "| Dnload:               3 Bytes /       1 Files");
    EXPECT_EQ(rowText(24), "`" + std::string(77, '-') + "'");
    // The rank colours: yellow for the first name, brown for the others.
    EXPECT_EQ(attrAt(6, 6), 0x0E);
    EXPECT_EQ(attrAt(7, 6), 0x06);
    EXPECT_EQ(attrAt(6, 45), 0x06);
}

}  // namespace
