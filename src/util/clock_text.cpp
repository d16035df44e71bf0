/*
 * Formats the host clock's readings as zero-padded text and measures the span between two HH:MM:SS
 * texts. The formatters build on twoDigits, which supplies the leading zero. The span is found by
 * walking a text minute by minute until it equals the end, and nothing is kept between calls.
 */
#include "util/clock_text.h"

#include <cstdio>

#include "host/clock.h"
#include "util/numbers.h"

namespace {

constexpr int32_t noEnd = 2147483647;
// A day has 1440 minutes: a walk that has not met the end time by then
// never will (the end time's fields are not digits).
constexpr int32_t maxSteps = 1440;

int16_t field(const std::string& time, size_t from) {
    return textToInt(time.substr(from, 2));
}

}  // namespace

// The end's seconds replace the start's before the walk, so a span is a multiple of 60: 23:58:30
// to 00:01:10 walks from 23:58:10 over 23:59 and 00:00 to 00:01, three steps, 180. Texts that
// agree in their first six characters give 0; a text not eight characters long gives noEnd.
int32_t secondsUntil(const std::string& start, const std::string& end) {
    if (start.size() != 8 || end.size() != 8) return noEnd;
    std::string working = start.substr(0, 6) + end.substr(6, 2);
    int32_t steps = 0;
    while (working != end) {
        if (steps == maxSteps) return noEnd;
        int hour = field(working, 0);
        int minute = field(working, 3) + 1;
        ++steps;
        if (hour == 23 && minute > 59) {
            hour = 0;
            minute = 0;
        } else if (minute > 59) {
            minute = 0;
            ++hour;
        }
        // Separators come from the end, since the loop compares whole texts.
        working = twoDigits(static_cast<int16_t>(hour)) + end[2] + twoDigits(static_cast<int16_t>(minute)) +
                  end.substr(5, 3);
    }
    return steps * 60;
}

std::string clockText() {
    TimeOfDay now = timeOfDay();
    return twoDigits(static_cast<int16_t>(now.hour)) + ":" + twoDigits(static_cast<int16_t>(now.minute)) + ":" +
           twoDigits(static_cast<int16_t>(now.second));
}

std::string clockTextShort() {
    TimeOfDay now = timeOfDay();
    return twoDigits(static_cast<int16_t>(now.hour)) + ":" + twoDigits(static_cast<int16_t>(now.minute));
}

std::string dateText() {
    CalendarDate today = currentDate();
    int year = today.year < 2000 ? today.year - 1900 : today.year - 2000;
    return twoDigits(static_cast<int16_t>(today.month)) + "-" + twoDigits(static_cast<int16_t>(today.day)) + "-" +
           twoDigits(static_cast<int16_t>(year));
}

std::string isoTimestamp() {
    CalendarDate date = currentDate();
    TimeOfDay time = timeOfDay();
    // Read across midnight, the time belongs to the next day's date.
    const CalendarDate after = currentDate();
    if (after.day != date.day) {
        date = after;
        time = timeOfDay();
    }
    const int offset = utcOffsetMinutes();
    // Split by magnitude, so -90 minutes prints -01:30 with one sign.
    const int away = offset < 0 ? -offset : offset;
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year, date.month, date.day,
                  time.hour, time.minute, time.second, offset < 0 ? '-' : '+', away / 60, away % 60);
    return text;
}
