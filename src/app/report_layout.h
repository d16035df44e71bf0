#pragma once
#include <cstdint>
#include <string>
#include "app/report.h"
std::string decimalText(int32_t value);
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);
std::string groupThousands(const std::string& text, size_t limit = 255);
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
