// Time of day, date, waits and a monotonic clock. The real clock reads the
// host; the fake clock (testing/) is moved by hand, by waits and by
// the idle wait.
#pragma once

#include <cstdint>

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

struct CalendarDate {
    int year = 1980;
    int month = 1;
    int day = 1;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay timeOfDay() = 0;
    virtual CalendarDate date() = 0;
    virtual uint64_t monotonicMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Milliseconds until the time of day reaches its next whole second.
    virtual uint32_t msToNextSecond() = 0;
    // True for a clock that only moves when told (tests): the idle wait then
    // moves it to the next second instead of blocking.
    virtual bool simulated() const { return false; }
};

Clock& systemClock();
void installClock(Clock* clock);   // nullptr puts the real clock back

inline TimeOfDay timeOfDay() { return systemClock().timeOfDay(); }
inline CalendarDate currentDate() { return systemClock().date(); }
inline uint64_t monotonicMs() { return systemClock().monotonicMs(); }
inline void delayMs(uint32_t ms) { systemClock().sleepMs(ms); }
// How far the host's local time is ahead of UTC now, in minutes (negative
// west of Greenwich), for time stamps that name their zone.
int utcOffsetMinutes();
