#include "app/report_layout.h"

#include "output/pipeline.h"
#include "session/prompts.h"
#include "util/numbers.h"

namespace {

constexpr size_t nameWidth = 22;       // the colour code counts towards it
constexpr int columnRows = 15;
constexpr uint16_t rightColumn = 40;

const std::string topBorder =
    "@CLS@@X01.-----------------------------------------------------------------------------.";
const std::string separator =
    "@X01|--+-----------------------------------+--+-----------------------------------|";
const std::string bottomBorder =
    "@X01`-----------------------------------------------------------------------------'";
const std::string title = "Zorva Top Uploaders v1.00";

// The credits: the author's at the left end of the title's 47 columns, the
// group's at the right end; a short closing word under the totals.
const std::string authorCredit = "by the Zorva door team";
const std::string groupCredit = "TOLVAR Doors";
constexpr size_t titleCreditWidth = 47;
const std::string downloadCredit = "Thanks for every upload!";
constexpr size_t downloadCreditWidth = 25;

std::string titleCredit(const std::string& period) {
    return padRight(period.empty() ? authorCredit : period, titleCreditWidth - groupCredit.size()) + groupCredit;
}

std::string totalsLine(const std::string& label, double bytes, int32_t files, const std::string& tail) {
    return "@X01|@X13 " + label + figureText(bytes, totalBytesColumn) + " Bytes / " +
           figureText(files, totalFilesColumn) + " Files@X12" + tail + " @X01|";
}

// The figure as its whole number, grouped when the column groups.
std::string figureDigits(double value, const FigureColumn& column) {
    const std::string digits = wholeNumberText(value);
    return column.grouped ? groupThousands(digits) : digits;
}

// "More than" as many nines as fit beside the largest unit, ungrouped so
// that it stays above every figure the column shows in that unit: a true
// statement about a value no unit brings into the column.
std::string beyondLargestUnit(const FigureColumn& column) {
    const std::string unit = column.units[column.unitCount - 1];
    return ">" + std::string(column.width - 1 - unit.size(), '9') + unit;
}

}  // namespace

std::string rankingLine(int rank, const TopEntry& entry) {
    std::string rankText = decimalText(rank);
    if (rank <= columnRows && rank < 10) rankText = "0" + rankText;
    const std::string colour = rank == 1 ? "@X0E" : "@X06";
    return "@X01|@X07" + rankText + "@X01| " + padRight(colour + entry.userName, nameWidth) + " @X05" +
           figureText(entry.uploadBytes, rankingBytesColumn) + " @X01|";
}

std::string figureText(double value, const FigureColumn& column) {
    std::string text = figureDigits(value, column);
    double divisor = 1.0;
    for (size_t unit = 0; text.size() > column.width && unit < column.unitCount; ++unit) {
        divisor *= column.step;   // exact: powers of 1024 and 1000 up to 10^6
        text = figureDigits(value / divisor, column) + column.units[unit];
    }
    if (text.size() > column.width) text = beyondLargestUnit(column);
    return padLeft(text, column.width);
}

std::string reportBorderLine() {
    return topBorder;
}

std::string reportTitleLine(const std::string& period) {
    return "@X01|@X12 " + title + " - " + titleCredit(period) + " @X01|";
}

std::string reportSeparatorLine() {
    return separator;
}

std::string uploadTotalsLine(const BoardTotals& totals) {
    return totalsLine("Upload: ", totals.uploadBytes, totals.uploadFiles, "     " + title);
}

std::string downloadTotalsLine(const BoardTotals& totals) {
    return totalsLine("Dnload: ", totals.downloadBytes, totals.downloadFiles,
                      "     " + padRight(downloadCredit, downloadCreditWidth));
}

std::string reportBottomLine() {
    return bottomBorder;
}

std::string decimalText(int32_t value) {
    return longToText(value, 0);
}

std::string padRight(const std::string& text, size_t width) {
    if (text.size() >= width) return text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

std::string padLeft(const std::string& text, size_t width) {
    if (text.size() >= width) return text.substr(text.size() - width);
    return std::string(width - text.size(), ' ') + text;
}

// Periods every three digits from the right; what an insertion pushes past
// the limit is lost, as in the BBS's fixed-size text buffers. A leading
// minus sign (a damaged totals file) stays outside the groups, so -100
// reads -100 and not -.100.
std::string groupThousands(const std::string& text, size_t limit) {
    std::string result = text.size() > limit ? text.substr(0, limit) : text;
    const size_t sign = !result.empty() && result[0] == '-' ? 1 : 0;
    size_t n = result.size() - sign;
    while (n > 3) {
        n -= 3;
        result.insert(sign + n, 1, '.');
        if (result.size() > limit) result.resize(limit);
    }
    return result;
}

void printReportHeader(const std::string& period) {
    printLine(reportBorderLine());
    printLine(reportTitleLine(period));
    printLine(reportSeparatorLine());
}

// The line of rankingLine, printed with the user's name as data: a user
// named "@HANGUP@", "@CLS@" or ESC "[2J" must not act on every caller who
// reads the bulletin. The bytes sent are those of the line, but for the
// name's control bytes (printData).
void printRankingLine(int rank, const TopEntry& entry) {
    const std::string line = rankingLine(rank, entry);
    const size_t nameStart = line.find("@X01| ") + 6 + 4;   // after the name's colour code
    const size_t nameEnd = nameStart + (nameWidth - 4);
    printText(line.substr(0, nameStart));
    printData(line.substr(nameStart, nameEnd - nameStart));
    printLine(line.substr(nameEnd));
}

void printRanking(const TopList& list) {
    for (int rank = 1; rank <= columnRows; ++rank) {
        printRankingLine(rank, list.slots[static_cast<size_t>(rank - 1)]);
    }
    for (int rank = columnRows + 1; rank <= 2 * columnRows; ++rank) {
        gotoXY(rightColumn, static_cast<uint16_t>(rank - 12));
        printRankingLine(rank, list.slots[static_cast<size_t>(rank - 1)]);
    }
}

void printTotals(const BoardTotals& totals) {
    printLine(reportSeparatorLine());
    printLine(uploadTotalsLine(totals));
    printLine(downloadTotalsLine(totals));
    printLine(reportBottomLine());
}

void printTotalsAndFooter(const BoardTotals& totals) {
    printTotals(totals);
    pausePrompt();
}

std::string bulletinTitle() {
    return title;
}
