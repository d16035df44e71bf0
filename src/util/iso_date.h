// Calendar dates as the upload history names its days: YYYY-MM-DD, the
// host's local date, and whole days between them.
#pragma once

#include <cstdint>
#include <string>

// Days since 1970-01-01 (negative before it), on the proleptic Gregorian
// calendar: a day count turns back into the same date.
int32_t dayNumber(int year, int month, int day);
// "YYYY-MM-DD", exactly ten characters, a real date of the years 1900 to
// 9999; false for anything else ("2026-02-30", "2026-2-3", " 2026-02-03").
bool parseIsoDate(const std::string& text, int32_t& day);
std::string isoDateText(int32_t day);
// Today on the door's clock (the host's local date).
int32_t todayDayNumber();
