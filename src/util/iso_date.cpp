/*
 * Converts between calendar dates and a count of days, so that spans become plain subtraction.
 * Parsing checks the text's shape, then its ranges, and hands a real date to dayNumber;
 * isoDateText runs the same arithmetic backwards. Both directions share the offset 719468, which
 * places day 0 at 1970-01-01.
 */
#include "util/iso_date.h"

#include <cstdio>

#include "host/clock.h"

namespace {

constexpr int firstYear = 1900;
constexpr int lastYear = 9999;

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// The digits of text[from, from + count) as a number; -1 when any is no digit.
int digitsAt(const std::string& text, size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// Days from the civil date: March-based years, so the leap day is the last
// day of its year and every era of 400 years has 146097 days.
int32_t dayNumber(int year, int month, int day) {
    const int y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so the 399 makes negative years round down: y = -1 gives era
    // -1 and year 399 of it.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // Months count from March; 1970-01-01 is month 10 of 1969: (153 * 10 + 2) / 5 = 306 days after
    // 1 March.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string isoDateText(int32_t day) {
    const int32_t z = day + 719468;
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t dayOfEra = z - era * 146097;
    // Takes out the leap days first, so that 365 divides the rest; day 146096, the last of an era,
    // yields year 399, not 400.
    const int32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int32_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int32_t dayOfMonth = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int32_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(dayOfMonth));
    return text;
}

bool parseIsoDate(const std::string& text, int32_t& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int dayOfMonth = digitsAt(text, 8, 2);
    // The month must pass here before daysInMonth uses it as an index; a -1 from digitsAt fails
    // these ranges too.
    if (year < firstYear || year > lastYear || month < 1 || month > 12) return false;
    if (dayOfMonth < 1 || dayOfMonth > daysInMonth(year, month)) return false;
    day = dayNumber(year, month, dayOfMonth);
    return true;
}

int32_t todayDayNumber() {
    const CalendarDate today = currentDate();
    return dayNumber(today.year, today.month, today.day);
}
