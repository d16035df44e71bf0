// The bulletin as the caller receives it, byte for byte and line by line:
// the door binary on a FOSSIL node whose COM1 is standard input and output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/run_program.h"
#include "util/clock_text.h"

namespace {

// The colour and clear-screen codes as an ANSI caller receives them.
std::string ansiFor(const std::string& text) {
    static const char* const background[16] = {";40",   ";44",   ";42",   ";46",   ";41",   ";45",
                                               ";43",   ";47",   ";40;5", ";44;5", ";42;5", ";46;5",
                                               ";41;5", ";45;5", ";43;5", ";47;5"};
    static const char* const foreground[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                               "[0;33", "[0;37", "[1;30", "[1;34", "[1;32", "[1;36",
                                               "[1;31", "[1;35", "[1;33", "[1;37"};
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 5, "@CLS@") == 0) {
            out += "\x1b[2J\x1b[H";
            i += 5;
        } else if (text.compare(i, 2, "@X") == 0) {
            out += std::string("\x1b") + foreground[digit(text[i + 3])] + background[digit(text[i + 2])] + "m";
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The same text for a caller without ANSI: colours vanish, the clear
// screen is a form feed.
std::string plainFor(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 5, "@CLS@") == 0) {
            out += '\f';
            i += 5;
        } else if (text.compare(i, 2, "@X") == 0) {
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

const std::string separator =
    "@X01|--+-----------------------------------+--+-----------------------------------|";

struct Shown {
    const char* name;    // 18 columns
    const char* bytes;   // 14 columns
};

// Ranks 1 to 30 of the fixture below, as the layout shows them.
const Shown expectedRanks[30] = {
    {"HUGE              ", "117.737.569 MB"},   // 123456789012345: scaled to fit, never cut
    {"BIG               ", "99.999.999.999"},
    {"ABCDEFGHIJKLMNOPQR", "     5.000.000"},   // the 30-character name
    {"TIE FIRST         ", "     1.000.000"},
    {"TIE SECOND        ", "     1.000.000"},
    {"USER30            ", "         1.030"}, {"USER29            ", "         1.029"},
    {"USER28            ", "         1.028"}, {"USER27            ", "         1.027"},
    {"USER26            ", "         1.026"}, {"USER25            ", "         1.025"},
    {"USER24            ", "         1.024"}, {"USER23            ", "         1.023"},
    {"USER22            ", "         1.022"}, {"USER21            ", "         1.021"},
    {"USER20            ", "         1.020"}, {"USER19            ", "         1.019"},
    {"USER18            ", "         1.018"}, {"USER17            ", "         1.017"},
    {"USER16            ", "         1.016"}, {"USER15            ", "         1.015"},
    {"USER14            ", "         1.014"}, {"USER13            ", "         1.013"},
    {"USER12            ", "         1.012"}, {"USER11            ", "         1.011"},
    {"USER10            ", "         1.010"}, {"USER09            ", "         1.009"},
    {"USER08            ", "         1.008"}, {"USER07            ", "         1.007"},
    {"USER06            ", "         1.006"},
};

std::string rankTemplate(int rank) {
    const Shown& s = expectedRanks[rank - 1];
    std::string rankText = (rank < 10 ? "0" : "") + std::to_string(rank);
    return "@X01|@X07" + rankText + "@X01| " + (rank == 1 ? "@X0E" : "@X06") + s.name + " @X05" + s.bytes + " @X01|";
}

// The 22 lines of the bulletin, each with what goes before it (the cursor
// placement of the right column).
struct BulletinLine {
    std::string before;
    std::string text;
};

std::vector<BulletinLine> expectedBulletin(const std::string& titleLine, const std::string& downloadCredit) {
    std::vector<BulletinLine> lines;
    lines.push_back({"", "@CLS@@X01.-----------------------------------------------------------------------------."});
    lines.push_back({"", titleLine});
    lines.push_back({"", separator});
    for (int rank = 1; rank <= 15; ++rank) lines.push_back({"", rankTemplate(rank)});
    for (int rank = 16; rank <= 30; ++rank) {
        lines.push_back({"\x1b[" + std::to_string(rank - 12) + ";40H", rankTemplate(rank)});
    }
    lines.push_back({"", separator});
    lines.push_back({"", "@X01|@X13 Upload:  12.345.680.901 Bytes /      27 Files@X12     Zorva Top Uploaders v1.00 @X01|"});
    lines.push_back({"", "@X01|@X13 Dnload:           1.500 Bytes /      15 Files@X12     " + downloadCredit + " @X01|"});
    lines.push_back({"", "@X01`-----------------------------------------------------------------------------'"});
    return lines;
}

class ReportE2E : public ::testing::Test {
protected:
    BoardFixture board;

    void SetUp() override {
        // Logged on now with an hour left, so the time watch stays quiet.
        board.planFossilCaller(clockText(), 3600);
        board.strings[71] = "@X0EPress any key@X07";
        board.users = {
            {"HIDDEN KING", 9e12, 1},
            {"ZERO", 0.0, 0},
            {"NEGATIVE", -5.0, 0},
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 5000000.0, 0},
            {"TIE FIRST", 1000000.0, 0},
            {"TIE SECOND", 1000000.0, 0},
            {"BIG", 99999999999.0, 0},
            {"HUGE", 123456789012345.0, 0},
            {"FRACTION", 2.6, 0},
        };
        for (int i = 1; i <= 30; ++i) {
            std::string name = std::string("USER") + (i < 10 ? "0" : "") + std::to_string(i);
            board.users.push_back({name, 1000.0 + i, 0});
        }
        board.users.push_back({"LATE TIE", 1006.0, 0});   // equal to the 30th, read later
        board.boardStats = {{10, 20, 1000.0, 2000.0}, {5, 7, 500.4, 12345678901.0}};
    }

    ProgramResult runDoor(const std::vector<std::string>& args, const std::string& line = "stdio") {
        board.writeAll();
        board.writeBoardStatsFile(4, {999, 999, 9e9, 9e9});   // after the gap at 3: never read
        ProgramRun run;
        run.args = args;
        run.setEnv = {{"TOLVAR", board.root}, {"TOLVAR_CONSOLE", "none"}, {"TOLVAR_COM1", line}};
        run.input = "x";
        run.inputDelayMs = 300;
        return runProgram(ZORVA_DOOR_BINARY, run);
    }
};

std::vector<std::string> splitLines(const std::string& stream) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = stream.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(stream.substr(start, at - start));
    }
    lines.push_back(stream.substr(start));
    return lines;
}

// The title line and the download credit are the door's own; take them
// from the stream after checking their frame and widths.
std::string titleOf(const std::string& received, std::string (*codes)(const std::string&)) {
    const std::string head = codes("@X01|@X12 Zorva Top Uploaders v1.00 - ");
    const std::string tail = codes(" @X01|");
    EXPECT_EQ(received.substr(0, head.size()), head);
    EXPECT_EQ(received.size(), head.size() + 47 + tail.size());
    return "@X01|@X12 Zorva Top Uploaders v1.00 - " + received.substr(head.size(), 47) + " @X01|";
}

void expectBulletin(const ProgramResult& r, std::string (*codes)(const std::string&)) {
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string first = codes("@CLS@@X01.");
    size_t start = r.out.find(first);
    ASSERT_NE(start, std::string::npos) << r.out;
    std::vector<std::string> got = splitLines(r.out.substr(start));
    ASSERT_GE(got.size(), 37u);   // the right column's lines each end in their own line end
    const std::string credit = got[35].substr(got[35].size() - codes(" @X01|").size() - 25, 25);
    auto expected = expectedBulletin(titleOf(got[1], codes), credit);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i], expected[i].before + codes(expected[i].text)) << "bulletin line " << i + 1;
    }
}

TEST_F(ReportE2E, AnsiCallerGetsTheBulletinByteForByte) {
    ProgramResult r = runDoor({"1"});
    expectBulletin(r, ansiFor);
    // Then the pause prompt with its blank, and after the key its erasure.
    const std::string prompt = ansiFor("@X0EPress any key@X07 ");
    const std::string erase = "\x1b[78D" + std::string(78, ' ') + "\x1b[78D";
    const std::string bottom = ansiFor("@X01`") + std::string(77, '-') + "'\r\n";
    size_t at = r.out.find(bottom);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.substr(at + bottom.size(), prompt.size() + erase.size()), prompt + erase) << r.err;
}

TEST_F(ReportE2E, PlainCallerGetsTheSameWidthsWithoutColours) {
    board.drop.emulation = "ASC";
    ProgramResult r = runDoor({"1"});
    expectBulletin(r, plainFor);
}

TEST_F(ReportE2E, QuickStartLeavesThePromptBlank) {
    ProgramResult r = runDoor({"1", "QUICK"});
    expectBulletin(r, ansiFor);
    const std::string bottom = ansiFor("@X01`") + std::string(77, '-') + "'\r\n";
    size_t at = r.out.find(bottom);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.substr(at + bottom.size(), 6), " \x1b[78D");
}

// Names with controls and escape sequences reach the caller as text: "?"
// on a CP437 line, the PC's glyphs on a UTF-8 one; the only clear screen is
// the bulletin's own and no request goes to the caller's terminal.
TEST_F(ReportE2E, NamesWithControlsReachTheCallerAsText) {
    board.users = {{"\x1b]0;owned\x07", 3000.0, 0}, {"\x1b[2J\x1b[6n\r\n", 2000.0, 0}};
    struct LineCase {
        const char* line;
        const char* first;
        const char* second;
    };
    const LineCase lines[] = {
        {"stdio", "?]0;owned?", "?[2J?[6n??"},
        {"stdio+utf8", "\u2190]0;owned\u2022", "\u2190[2J\u2190[6n\u266A\u25D9"},
    };
    for (const LineCase& c : lines) {
        const ProgramResult r = runDoor({"1"}, c.line);
        ASSERT_EQ(r.exitCode, 0) << c.line << "\n" << r.err;
        EXPECT_NE(r.out.find(ansiFor("@X0E") + c.first + "        " + ansiFor(" @X05")), std::string::npos)
            << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(ansiFor("@X06") + c.second + "        " + ansiFor(" @X05")), std::string::npos)
            << c.line << "\n" << r.out;
        EXPECT_EQ(r.out.find("\x1b]"), std::string::npos) << c.line;
        EXPECT_EQ(r.out.find("\x1b[6n"), std::string::npos) << c.line;
        EXPECT_EQ(r.out.find("\x1b[2J", r.out.find("\x1b[2J") + 1), std::string::npos) << c.line;
    }
}

TEST_F(ReportE2E, EmptyBoardShowsBlankSlotsAndZeroTotals) {
    board.users.clear();
    board.boardStats.clear();
    ProgramResult r = runDoor({"1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string emptyRank = ansiFor("@X01|@X0702@X01| @X06" + std::string(18, ' ') + " @X05" +
                                          std::string(13, ' ') + "0 @X01|");
    EXPECT_NE(r.out.find(emptyRank), std::string::npos);
    const std::string zeroUpload = ansiFor("@X01|@X13 Upload: " + std::string(14, ' ') + "0 Bytes / " +
                                           std::string(6, ' ') + "0 Files@X12");
    EXPECT_NE(r.out.find(zeroUpload), std::string::npos);
}

}  // namespace
