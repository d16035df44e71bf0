#pragma once
#include <cstdint>
#include <string>
#include "app/report.h"
std::string decimalText(int32_t value);
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);
std::string groupThousands(const std::string& text, size_t limit = 255);
void printReportHeader();
void printRanking(const TopList& list);
void printTotalsAndFooter(const BoardTotals& totals);
