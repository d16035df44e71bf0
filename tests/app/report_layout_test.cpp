/*
 * Pins the text of the uploader report: digit grouping, padding, scaled figures, the frame, and
 * the ranking and totals lines. Most checks run from tables of inputs and expected texts. Ranking
 * lines are compared byte for byte with their @X colour codes, then passed through visible, so
 * that the width on screen, 40 columns for a ranking line and 79 for a full one, is checked apart
 * from the codes. The tests share no state.
 */
#include "app/report_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The line as the caller sees it: colour codes and the clear screen take no
// columns.
std::string visible(const std::string& line) {
    std::string out;
    // A line starting "@CLS@@X01." loses 5 characters, then 4, and keeps the dot. The two
    // characters after @X are not checked; an @X with fewer than two after it is copied as plain
    // text.
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 5, "@CLS@") == 0) {
            i += 5;
        } else if (line.compare(i, 2, "@X") == 0 && i + 4 <= line.size()) {
            i += 4;
        } else {
            out += line[i++];
        }
    }
    return out;
}

struct GroupCase {
    const char* text;
    size_t limit;
    const char* expected;
};

// The limit caps the length of the grouped text: 15 digits need four periods, 19 characters, and
// the first 16 remain, ending in a period.
TEST(GroupThousands, PeriodsEveryThreeDigits) {
    const GroupCase cases[] = {
        {"0", 255, "0"},
        {"999", 255, "999"},
        {"1000", 255, "1.000"},
        {"1234567", 255, "1.234.567"},
        {"99999999999", 16, "99.999.999.999"},
        {"100000000000", 16, "100.000.000.000"},
        // Insertions past the 16th character are lost.
        {"1234567890123", 16, "1.234.567.890.12"},
        {"123456789012345", 16, "123.456.789.012."},
        // A sign stays outside the groups.
        {"-1234", 255, "-1.234"},
        {"-100", 255, "-100"},
        {"-100000", 255, "-100.000"},
        {"-1234567", 255, "-1.234.567"},
        {"", 255, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(groupThousands(c.text, c.limit), c.expected) << c.text;
}

// padRight cuts the end and padLeft the beginning, so each keeps the side its text is aligned to.
TEST(Padding, ExactWidthsCutFromTheProperEnd) {
    EXPECT_EQ(padRight("ab", 4), "ab  ");
    EXPECT_EQ(padRight("abcdef", 4), "abcd");
    EXPECT_EQ(padLeft("ab", 4), "  ab");
    EXPECT_EQ(padLeft("abcdef", 4), "cdef");
    EXPECT_EQ(padLeft("", 0), "");
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would not give an int.
    EXPECT_EQ(decimalText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(decimalText(12345678), "12345678");
}

TEST(ReportLines, HeaderAndFooterAreTheFrame) {
    EXPECT_EQ(visible(reportBorderLine()), "." + std::string(77, '-') + ".");
    EXPECT_EQ(reportBorderLine().substr(0, 9), "@CLS@@X01");
    EXPECT_EQ(visible(reportBottomLine()), "`" + std::string(77, '-') + "'");
    const std::string sep = visible(reportSeparatorLine());
    EXPECT_EQ(sep, "|--+" + std::string(35, '-') + "+--+" + std::string(35, '-') + "|");
    // Index 39 is 4 + 35, where the halves meet: two ranking lines of 40 columns share that place
    // and make 79.
    EXPECT_EQ(sep[39], '+');
    const std::string title = reportTitleLine();
    EXPECT_EQ(title.substr(0, 38), "@X01|@X12 Zorva Top Uploaders v1.00 - ");
    EXPECT_EQ(title.substr(title.size() - 6), " @X01|");
    EXPECT_EQ(visible(title).size(), 79u);
    // The raw title has 91 characters; its three colour codes of 4 take no columns, which leaves
    // 79.
    EXPECT_EQ(title.size(), 38u + 47u + 6u);
}

struct RankCase {
    int rank;
    const char* name;
    double bytes;
    const char* rankText;
    const char* colour;
    const char* shownName;    // 18 columns
    const char* shownBytes;   // 14 columns
};

struct FigureCase {
    const char* what;
    const FigureColumn* column;
    double value;
    const char* shown;   // without the padding
};

// A figure that fits its column is shown exactly; a wider one is scaled
// until it fits with its unit, never cut; past the largest unit it says
// "more than" a figure above every one the column shows in that unit.
TEST(FigureText, FitsOrIsScaledNeverCut) {
    // Byte units step by 1024, file units by 1000. 123456789012 over 1024 rounds to 120563271, and
    // 120.563.271 KB fills the 14 columns; its negative needs one more for the sign and moves on
    // to -117.738 MB. 999999999 files would be 1000000K, eight characters for seven columns, so
    // 1000M is expected.
    constexpr double tb = 1099511627776.0;
    const FigureColumn* rank = &rankingBytesColumn;
    const FigureColumn* bytes = &totalBytesColumn;
    const FigureColumn* files = &totalFilesColumn;
    const FigureCase cases[] = {
        {"nothing", rank, 0.0, "0"},
        {"a fraction rounds", rank, 2.6, "3"},
        {"fits exactly", rank, 99999999999.0, "99.999.999.999"},
        {"one unit", rank, 100000000000.0, "97.656.250 KB"},
        {"the user of the report", rank, 123456789012.0, "120.563.271 KB"},
        {"half a kilobyte rounds away from zero", rank, 100000000512.0, "97.656.251 KB"},
        {"two units", rank, 1e14, "95.367.432 MB"},
        {"gigabytes", rank, 1e18, "931.322.575 GB"},
        {"terabytes", rank, 1e21, "909.494.702 TB"},
        {"beyond 2^63", rank, 1e19, "9.094.947 TB"},
        {"the most terabytes that fit", rank, 999999999.0 * tb, "999.999.999 TB"},
        {"rounds past the largest unit", rank, 999999999.5 * tb, ">9999999999 TB"},
        {"the largest double", rank, std::numeric_limits<double>::max(), ">9999999999 TB"},
        {"not a number", rank, std::numeric_limits<double>::quiet_NaN(), "0"},
        {"infinite", rank, std::numeric_limits<double>::infinity(), "0"},
        {"negative, fits", rank, -1234.0, "-1.234"},
        {"negative, scaled", rank, -123456789012.0, "-117.738 MB"},
        {"totals, fit exactly", bytes, 999999999999.0, "999.999.999.999"},
        {"totals, one unit", bytes, 1e12, "976.562.500 K"},
        {"totals, five terabytes", bytes, 5e12, "4.882.812.500 K"},
        {"totals, 2^60", bytes, 1152921504606846976.0, "1.073.741.824 G"},
        {"totals, negative", bytes, -5e12, "-4.768.372 M"},
        {"totals, the most terabytes that fit", bytes, 9999999999.0 * tb, "9.999.999.999 T"},
        {"totals, the largest double", bytes, std::numeric_limits<double>::max(), ">999999999999 T"},
        {"files, fit", files, 9999999.0, "9999999"},
        {"files, thousands", files, 12345678.0, "12346K"},
        {"files, thousands round away from zero", files, 12345500.0, "12346K"},
        {"files, millions", files, 2147483647.0, "2147M"},
        {"files, the most negative", files, -2147483648.0, "-2147M"},
        {"files, a rounding that makes a million", files, 999999999.0, "1000M"},
    };
    for (const FigureCase& c : cases) {
        const std::string text = figureText(c.value, *c.column);
        EXPECT_EQ(text.size(), c.column->width) << c.what;
        // An all-blank text gives npos, on which substr would throw; the empty text fails the
        // comparison with the case's name instead.
        const size_t start = text.find_first_not_of(' ');
        EXPECT_EQ(start == std::string::npos ? "" : text.substr(start), c.shown) << c.what;
    }
}

// Rank 1 is expected in @X0E, the other ranks tried here in @X06.
TEST(ReportLines, RankingLinesByteForByte) {
    const RankCase cases[] = {
        {1, "ALICE", 1234567.0, "01", "@X0E", "ALICE             ", "     1.234.567"},
        {2, "", 0.0, "02", "@X06", "                  ", "             0"},
        {9, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 999.0, "09", "@X06", "ABCDEFGHIJKLMNOPQR", "           999"},
        {10, "B", 1000.0, "10", "@X06", "B                 ", "         1.000"},
        {16, "C", 2.6, "16", "@X06", "C                 ", "             3"},
        {30, "D", 99999999999.0, "30", "@X06", "D                 ", "99.999.999.999"},
        {15, "E", 100000000000.0, "15", "@X06", "E                 ", " 97.656.250 KB"},
        {3, "F", std::numeric_limits<double>::quiet_NaN(), "03", "@X06", "F                 ", "             0"},
        {4, "G", -1234.0, "04", "@X06", "G                 ", "        -1.234"},
    };
    for (const auto& c : cases) {
        // These check the table itself: a mistyped column would otherwise look like a wrong line
        // from rankingLine.
        ASSERT_EQ(std::string(c.shownName).size(), 18u);
        ASSERT_EQ(std::string(c.shownBytes).size(), 14u);
        const std::string expected = std::string("@X01|@X07") + c.rankText + "@X01| " + c.colour + c.shownName +
                                     " @X05" + c.shownBytes + " @X01|";
        const std::string line = rankingLine(c.rank, {c.name, c.bytes});
        EXPECT_EQ(line, expected) << c.rank;
        // Opening bar 1, rank 2, bar and blank 2, name 18, blank 1, figure 14, blank and bar 2: 40
        // in all.
        EXPECT_EQ(visible(line).size(), 40u) << c.rank;
    }
}

TEST(ReportLines, TotalsLinesByteForByte) {
    BoardTotals totals;
    totals.uploadBytes = 1234567.0;
    totals.uploadFiles = 12345678;
    // With its periods 10^12 would need 17 characters, more than the column's 15; over 1024 it is
    // 976562500.
    totals.downloadBytes = 1e12;
    totals.downloadFiles = -5;
    const std::string up = uploadTotalsLine(totals);
    EXPECT_EQ(up, "@X01|@X13 Upload:       1.234.567 Bytes /  12346K Files@X12     Zorva Top Uploaders v1.00 @X01|");
    const std::string down = downloadTotalsLine(totals);
    // From 10^12 bytes on the figure is in kilobytes, read "K Bytes".
    EXPECT_EQ(down.substr(0, 59), "@X01|@X13 Dnload:   976.562.500 K Bytes /      -5 Files@X12");
    // The first 59 characters and the last 6 are fixed here; the part between them is held only by
    // the width check below.
    EXPECT_EQ(down.substr(down.size() - 6), " @X01|");
    EXPECT_EQ(visible(up).size(), 79u);
    EXPECT_EQ(visible(down).size(), 79u);
}

}  // namespace
