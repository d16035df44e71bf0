// The export's renderings of one board, checked against an independent
// terminal (libvterm) reading the exported stream: the text and the page
// must show what a caller's terminal shows, cell for cell.
#include "app/bulletin_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "app/bulletin_export.h"
#include "app/report.h"
#include "support/vterm_helpers.h"
#include "door/state.h"
#include "host/cp437.h"
#include "support/board_fixture.h"
#include "testing/fake_clock.h"

namespace {

// 2^54 + 4: exact as a double, past what a double holds for every integer.
constexpr double beyond53 = 18014398509481988.0;
// 2^60: the totals file's 12 more bytes are below its precision.
constexpr double hugeTotal = 1152921504606846976.0;

// Each test changes the board if it needs to, then calls exportBoard, which fills bulletin for the
// renderers. Changing users or boardStats after that call does not reach the bulletin until the
// next export.
class BulletinFormatsTest : public ::testing::Test {
protected:
    BoardFixture board;
    ExportedBulletin bulletin;

    void SetUp() override {
        resetDoorState();
        installFakeClock();
        fakeClock().setDate(2026, 3, 7);
        fakeClock().set(21, 5, 9);
        // A fixed zone keeps the JSON timestamp at +00:00 whatever the host's own zone; tzset
        // makes the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        // HIDDEN KING has the most bytes but carries a 1 in its last field, and ZERO has no bytes;
        // the ranking the tests expect leaves both out. The two TIE records are expected to keep
        // this order.
        board.users = {
            {"HIDDEN KING", 9e18, 1},
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 5000000.0, 0},
            {"TIE FIRST", 1000000.0, 0},
            {"TIE SECOND", 1000000.0, 0},
            {"HUGE", beyond53, 0},
            {"\xA5" "and\xA3 <b>&", 777.0, 0},   // Ñandú <b>&
            {"QUOTE \"\\", 500.0, 0},
            {"ZERO", 0.0, 0},
        };
        // The JSON test shows the field order: download files, upload files, download bytes,
        // upload bytes. Files add up to 15 and 27; download bytes of 1500.4 print as 1500. From
        // 2^60 on doubles are 256 apart, so adding 12 leaves hugeTotal unchanged.
        board.boardStats = {{10, 20, 1000.0, hugeTotal}, {5, 7, 500.4, 12.0}};
    }
    void TearDown() override {
        resetDoorState();
        uninstallFakeClock();
        resetTextScreen();
    }

    // The order matters: the board's files are written first, the ranking and totals go into a
    // fresh bulletin, and renderBulletin runs last on the filled one. A second call replaces what
    // the first produced.
    void exportBoard(Charset charset = Charset::cp437) {
        board.writeAll();
        doorConfig.dataPath = board.dataDir;
        doorConfig.boardName = "Zorva <Test> & Co";
        bulletin = ExportedBulletin{};
        rankUsersFile(bulletin.list);
        sumBoardTotals(bulletin.totals);
        renderBulletin(bulletin, charset);
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and gives no extra empty line after a final one, so 22 rows ending
    // in newlines count as 22.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The PC colour an ANSI colour number stands for.
constexpr int pcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct PageCell {
    uint32_t codePoint;
    int fg;
    int bg;
};

// Decodes one character and moves at past it; at must be inside the text. For the bytes C3 91,
// more is 1, the mask 1F leaves 3, and 3 << 6 joined with 11 hex gives U+00D1.
uint32_t nextCodePoint(const std::string& text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    if (lead < 0x80) return lead;
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t cp = lead & (0x3Fu >> more);
    for (int i = 0; i < more && at < text.size(); ++i) cp = (cp << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
    return cp;
}

std::string unescapeHtml(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    // A single pass, so that what an entity produces is not read again: an escaped ampersand
    // followed by lt; stays as that text and does not become a bracket.
    for (size_t i = 0; i < text.size();) {
        bool found = false;
        for (const auto& [name, ch] : entities) {
            if (text.compare(i, std::string(name).size(), name) == 0) {
                out += ch;
                i += std::string(name).size();
                found = true;
                break;
            }
        }
        if (!found) out += text[i++];
    }
    return out;
}

// One row of the page's block: its cells with the colours of their spans.
std::vector<PageCell> pageRow(const std::string& row) {
    std::vector<PageCell> cells;
    const std::string open = "<span class=\"f";
    // Each span must carry its colours as f and b numbers in that order; atoi stops at the first
    // non-digit, so the numbers need no cutting out. Text outside such spans yields no cell, which
    // the 79-cell check would expose.
    for (size_t at = 0; (at = row.find(open, at)) != std::string::npos;) {
        at += open.size();
        const int fg = std::atoi(row.c_str() + at);
        const int bg = std::atoi(row.c_str() + row.find(" b", at) + 2);
        const size_t textStart = row.find("\">", at) + 2;
        const size_t textEnd = row.find("</span>", textStart);
        const std::string text = unescapeHtml(row.substr(textStart, textEnd - textStart));
        for (size_t i = 0; i < text.size();) cells.push_back({nextCodePoint(text, i), fg, bg});
        at = textEnd;
    }
    return cells;
}

std::vector<std::string> pageRows(const std::string& page) {
    const size_t start = page.find("<pre>\n") + 6;
    return linesOf(page.substr(start, page.find("</pre>") - start));
}

TEST_F(BulletinFormatsTest, TextIsTheScreenAnIndependentTerminalShows) {
    exportBoard(Charset::utf8);
    TestTerminal terminal(25, 80);
    terminal.write(renderUtf8(bulletin));
    const std::vector<std::string> lines = linesOf(renderText(bulletin));
    ASSERT_EQ(lines.size(), 22u) << renderText(bulletin);
    for (int row = 1; row <= 25; ++row) {
        // Rows 23 to 25 must be blank: output that spilled below the frame would show here.
        EXPECT_EQ(row <= 22 ? lines[row - 1] : "", terminal.rowUtf8(row)) << "row " << row;
    }
    // Both columns side by side; the 30-character name cut to 18 columns,
    // the figures scaled to their columns.
    EXPECT_EQ(lines[3].substr(0, 40), "|01| HUGE                16.777.216 GB |");
    EXPECT_EQ(lines[4].substr(0, 24), "|02| ABCDEFGHIJKLMNOPQR ");
    EXPECT_EQ(lines[7].substr(0, 17), "|05| \xC3\x91" "and\xC3\xBA <b>&");
    // Ranks 1 and 16 share a line, and character 39 is both the left half's closing bar and the
    // right half's opening one. Rank 16 has no uploader, so it shows an empty name and 0.
    EXPECT_EQ(lines[3].substr(39), "|16|                                 0 |");
    EXPECT_EQ(lines[19].substr(0, 31), "| Upload: 1.073.741.824 G Bytes");
}

TEST_F(BulletinFormatsTest, PageShowsEveryCellInTheTerminalsColours) {
    exportBoard(Charset::utf8);
    TestTerminal terminal(25, 80);
    terminal.write(renderUtf8(bulletin));
    const std::vector<std::string> rows = pageRows(renderHtml(bulletin));
    ASSERT_EQ(rows.size(), 22u);
    for (int row = 1; row <= 22; ++row) {
        const std::vector<PageCell> cells = pageRow(rows[row - 1]);
        ASSERT_EQ(cells.size(), 79u) << "row " << row;   // the frame ends in column 79
        for (int col = 1; col <= 79; ++col) {
            const PageCell& cell = cells[col - 1];
            // The terminal gives ANSI numbers, where 1 is red and 4 blue; the page uses the PC's,
            // with those two swapped. Bold adds 8: bold ANSI 3 becomes 6 + 8 = 14.
            const int fg = pcOfAnsi[terminal.fgIndex(row, col) & 7] + (terminal.bold(row, col) ? 8 : 0);
            ASSERT_EQ(cell.codePoint, terminal.codePoint(row, col)) << "row " << row << " col " << col;
            ASSERT_EQ(cell.fg, fg) << "row " << row << " col " << col;
            ASSERT_EQ(cell.bg, pcOfAnsi[terminal.bgIndex(row, col) & 7]) << "row " << row << " col " << col;
        }
    }
}

TEST_F(BulletinFormatsTest, Utf8IsTheCallersStreamWithItsTextInUtf8) {
    exportBoard(Charset::cp437);
    // Kept as a string because the next exportBoard replaces the bulletin.
    const std::string ans = renderAns(bulletin);
    exportBoard(Charset::utf8);
    const std::string utf8 = renderUtf8(bulletin);
    ASSERT_EQ(ans.compare(0, 14, "\x1b[0;37;40m\x1b[2J"), 0);
    EXPECT_NE(ans.find("\xA5" "and\xA3 <b>&"), std::string::npos);
    EXPECT_NE(utf8.find("\xC3\x91" "and\xC3\xBA <b>&"), std::string::npos);
    // Converting back must give the CP437 stream byte for byte, so the two differ in nothing but
    // the encoding of their characters.
    EXPECT_EQ(utf8ToCp437(utf8), ans);
}

// Characters of a UTF-8 text (code points, not bytes).
size_t characters(const std::string& utf8) {
    size_t n = 0;
    // A UTF-8 continuation byte has the top bits 10; counting the others counts lead bytes, one
    // per character.
    for (char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

// Names with controls and escape sequences act in no format: the CP437
// caller's stream has "?" for them, the UTF-8 caller's the PC's glyphs, the
// screen keeps its frame whole, and the JSON's strings hold the glyphs.
TEST_F(BulletinFormatsTest, ControlsInNamesActInNoFormat) {
    board.users = {{"\x1b]0;owned\x07", 900.0, 0}, {"\x1b[2J\r\n\bX\x1b[6n", 800.0, 0}};
    exportBoard(Charset::cp437);
    const std::string ans = renderAns(bulletin);
    // The m closes the colour code just before the name, so the match shows the name's own escape
    // turned into a question mark.
    EXPECT_NE(ans.find("m?]0;owned?"), std::string::npos) << ans;
    EXPECT_NE(ans.find("?[2J???X?[6n"), std::string::npos) << ans;
    EXPECT_EQ(ans.find("\x1b]"), std::string::npos);
    EXPECT_EQ(ans.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(ans.find("\x1b[2J", ans.find("\x1b[2J") + 1), std::string::npos);   // only the bulletin's own clear
    EXPECT_NE(renderJson(bulletin).find("\"name\": \"\u2190]0;owned\u2022\""), std::string::npos);
    const std::vector<std::string> lines = linesOf(renderText(bulletin));
    ASSERT_EQ(lines.size(), 22u);
    for (const std::string& line : lines) EXPECT_EQ(characters(line), 79u) << line;
    // rfind with position 0 matches only at the start of the line, so the name must follow the
    // rank directly.
    EXPECT_EQ(lines[3].rfind("|01| \u2190]0;owned\u2022  ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("|02| \u2190[2J\u266A\u25D9\u25D8X\u2190[6n  ", 0), 0u) << lines[4];
    EXPECT_NE(renderHtml(bulletin).find("\u2190]0;owned\u2022"), std::string::npos);

    exportBoard(Charset::utf8);
    const std::string utf8 = renderUtf8(bulletin);
    EXPECT_NE(utf8.find("\u2190]0;owned\u2022"), std::string::npos);
    TestTerminal terminal(25, 80);
    terminal.write(utf8);
    // lines still holds the text of the CP437 export; the UTF-8 caller's screen must match it row
    // for row, although its stream was rendered separately.
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(terminal.rowUtf8(row), lines[row - 1]) << "row " << row;
}

// Byte counts are written with all their digits: 2^54 + 4 stays 18014398509481988. The
// 30-character name is not cut to the screen's 18 columns, and quotes and backslashes in a name
// are escaped.
TEST_F(BulletinFormatsTest, JsonHoldsTheRankingAndTotalsAsTheBulletinCountsThem) {
    exportBoard();
    EXPECT_EQ(renderJson(bulletin),
              "{\n"
              "  \"title\": \"Zorva Top Uploaders v1.00\",\n"
              "  \"generated\": \"2026-03-07T21:05:09+00:00\",\n"
              "  \"uploaders\": [\n"
              "    {\"rank\": 1, \"name\": \"HUGE\", \"bytes\": 18014398509481988},\n"
              "    {\"rank\": 2, \"name\": \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\", \"bytes\": 5000000},\n"
              "    {\"rank\": 3, \"name\": \"TIE FIRST\", \"bytes\": 1000000},\n"
              "    {\"rank\": 4, \"name\": \"TIE SECOND\", \"bytes\": 1000000},\n"
              "    {\"rank\": 5, \"name\": \"\xC3\x91" "and\xC3\xBA <b>&\", \"bytes\": 777},\n"
              "    {\"rank\": 6, \"name\": \"QUOTE \\\"\\\\\", \"bytes\": 500}\n"
              "  ],\n"
              "  \"totals\": {\"upload_bytes\": 1152921504606846976, \"upload_files\": 27, "
              "\"download_bytes\": 1500, \"download_files\": 15}\n"
              "}\n");
}

TEST_F(BulletinFormatsTest, AnEmptyBoardHasNoUploadersAndZeroTotals) {
    board.users.clear();
    board.boardStats.clear();
    exportBoard();
    const std::string json = renderJson(bulletin);
    EXPECT_NE(json.find("\"uploaders\": [],\n"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"upload_bytes\": 0, \"upload_files\": 0, \"download_bytes\": 0, \"download_files\": 0}"),
              std::string::npos) << json;
    const std::vector<std::string> lines = linesOf(renderText(bulletin));
    ASSERT_EQ(lines.size(), 22u);
    // Index 17 holds ranks 15 and 30: three header lines come first, then one line for each rank
    // from 1 to 15. Empty places keep their frame and a 0.
    EXPECT_EQ(lines[17], "|15|                                 0 |30|                                 0 |");
}

TEST_F(BulletinFormatsTest, PageStandsAloneAndShowsNamesAsText) {
    exportBoard();
    const std::string page = renderHtml(bulletin);
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(page.find("<title>Zorva &lt;Test&gt; &amp; Co - Zorva Top Uploaders v1.00</title>"), std::string::npos);
    EXPECT_NE(page.find("and\xC3\xBA &lt;b&gt;&amp;"), std::string::npos);
    EXPECT_NE(page.find("QUOTE &quot;\\"), std::string::npos);
    // The bold tag would come from a name left unescaped; the others would run a script or reach
    // outside the page.
    for (const char* foreign : {"<b>", "<script", "src=", "href=", "url(", "@import", "http:", "https:"}) {
        EXPECT_EQ(page.find(foreign), std::string::npos) << foreign;
    }
}

}  // namespace
