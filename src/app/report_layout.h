#pragma once
#include <cstdint>
#include <string>
#include "app/report.h"
std::string decimalText(int32_t value);
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);
std::string groupThousands(const std::string& text, size_t limit = 255);

// A column of figures: a figure wider than it is divided by step (1024 for
// bytes, 1000 for file counts) until it fits with its unit, never cut; one
// that fits is shown exactly. The width counts the unit.
struct FigureColumn {
    size_t width;
    double step;
    bool grouped;            // periods every three digits
    const char* units[4];    // in order, each with the blank before it if any
    size_t unitCount;
};
constexpr FigureColumn rankingBytesColumn{14, 1024.0, true, {" KB", " MB", " GB", " TB"}, 4};
// The totals' bytes, which the label " Bytes" follows: "4.882.812.500 K Bytes".
constexpr FigureColumn totalBytesColumn{15, 1024.0, true, {" K", " M", " G", " T"}, 4};
constexpr FigureColumn totalFilesColumn{7, 1000.0, false, {"K", "M"}, 2};
// The figure right-aligned in its column: rounded half away from zero to a
// whole number, scaled and given its unit when it is wider; beyond the
// largest unit, ">" and as many nines as fit with it (">9999999999 TB").
// Not a number or infinite shows as 0.
std::string figureText(double value, const FigureColumn& column);
// The texts of the bulletin's lines, colour codes included, as printed.
std::string reportBorderLine();      // header line 1 (with the clear screen)
// header line 2; a period bulletin names its period in the credit field
std::string reportTitleLine(const std::string& period = "");
std::string reportSeparatorLine();   // header line 3, and above the totals
std::string rankingLine(int rank, const TopEntry& entry);
std::string uploadTotalsLine(const BoardTotals& totals);
std::string downloadTotalsLine(const BoardTotals& totals);
std::string reportBottomLine();
void printReportHeader(const std::string& period = "");
void printRanking(const TopList& list);
// The four lines under the ranking: separator, totals, bottom frame.
void printTotals(const BoardTotals& totals);
// printTotals, then the closing key prompt.
void printTotalsAndFooter(const BoardTotals& totals);
// The bulletin's own name, as its title and totals lines show it.
std::string bulletinTitle();
