/*
 * Keeps simulated time as milliseconds of the day, a calendar date and a monotonic count. Waiting
 * through sleepMs runs into advanceMs, which moves all three together, so a wait returns at once
 * with the clock already at its end. Setting the time or date leaves the monotonic count alone, so
 * due moments measured on it still hold. One static instance serves every user.
 */
#include "testing/fake_clock.h"

namespace {

constexpr uint64_t msPerDay = 24u * 60u * 60u * 1000u;

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && leapYear(year)) return 29;
    return days[(month - 1) % 12];
}

void nextDay(CalendarDate& date) {
    if (++date.day > daysInMonth(date.year, date.month)) {
        date.day = 1;
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
}

int twoDigitsAt(const std::string& text, size_t pos) {
    // A text too short for the pair gives 0; that is how "HH:MM" gets second 0, since 6 + 2 > 5.
    if (pos + 2 > text.size()) return 0;
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

FakeClock theFakeClock;

}  // namespace

TimeOfDay FakeClock::timeOfDay() {
    TimeOfDay t;
    uint64_t ms = msOfDay;
    t.hour = static_cast<int>(ms / 3600000u);
    t.minute = static_cast<int>(ms / 60000u % 60u);
    t.second = static_cast<int>(ms / 1000u % 60u);
    t.hundredths = static_cast<int>(ms % 1000u / 10u);
    return t;
}

CalendarDate FakeClock::date() {
    return today;
}

uint64_t FakeClock::monotonicMs() {
    return monotonic;
}

void FakeClock::sleepMs(uint32_t ms) {
    slept += ms;
    advanceMs(ms);
}

uint32_t FakeClock::msToNextSecond() {
    // Ranges from 1 to 1000: exactly on a second it gives 1000, not 0, so a wait for the next
    // second moves time.
    return static_cast<uint32_t>(1000u - msOfDay % 1000u);
}

void FakeClock::set(int hour, int minute, int second, int hundredths) {
    msOfDay = (static_cast<uint64_t>(hour) * 3600u + static_cast<uint64_t>(minute) * 60u +
               static_cast<uint64_t>(second)) * 1000u + static_cast<uint64_t>(hundredths) * 10u;
    // 24:00:00 wraps to 0 here without moving the date.
    msOfDay %= msPerDay;
}

void FakeClock::set(const std::string& text) {
    set(twoDigitsAt(text, 0), twoDigitsAt(text, 3), twoDigitsAt(text, 6));
}

void FakeClock::setDate(int year, int month, int day) {
    today = CalendarDate{year, month, day};
}

void FakeClock::advanceMs(uint64_t ms) {
    monotonic += ms;
    msOfDay += ms;
    // One pass for each midnight crossed: 48 hours from noon steps the date twice.
    while (msOfDay >= msPerDay) {
        msOfDay -= msPerDay;
        nextDay(today);
    }
}

FakeClock& fakeClock() {
    return theFakeClock;
}

FakeClock& installFakeClock() {
    theFakeClock = FakeClock{};
    installClock(&theFakeClock);
    return theFakeClock;
}

void uninstallFakeClock() {
    installClock(nullptr);
}
