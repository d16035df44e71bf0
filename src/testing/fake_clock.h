// The test clock: stands still until a test, a wait or the idle wait moves
// it, so a wait of minutes takes no time.
#pragma once

#include <cstdint>
#include <string>

#include "host/clock.h"

class FakeClock : public Clock {
public:
    TimeOfDay timeOfDay() override;
    CalendarDate date() override;
    uint64_t monotonicMs() override;
    void sleepMs(uint32_t ms) override;   // moves the clock by ms
    uint32_t msToNextSecond() override;
    bool simulated() const override { return true; }

    // Sets the time of day (the date and the monotonic clock stay).
    void set(int hour, int minute, int second, int hundredths = 0);
    // "HH:MM:SS" or "HH:MM".
    void set(const std::string& text);
    void setDate(int year, int month, int day);
    // Moves time forward; past midnight the date goes on to the next day.
    void advanceMs(uint64_t ms);
    void advanceSeconds(uint64_t seconds) { advanceMs(seconds * 1000u); }

    // Total milliseconds slept through sleepMs (waits of the door itself).
    uint64_t sleptMs() const { return slept; }

private:
    uint64_t msOfDay = 0;
    uint64_t monotonic = 1000000;
    uint64_t slept = 0;
    CalendarDate today{2000, 1, 1};
};

// The one fake clock; installFakeClock resets it to 00:00:00 on 01-01-2000
// and installs it, uninstallFakeClock puts the real clock back.
FakeClock& fakeClock();
FakeClock& installFakeClock();
void uninstallFakeClock();
