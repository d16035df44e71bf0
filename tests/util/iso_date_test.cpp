/*
 * Checks conversion between dates, day numbers and ISO text, with day 0 at 1970-01-01. Parsing is
 * tested for strictness, and today's date is read through an installed fake clock.
 */
#include "util/iso_date.h"

#include <gtest/gtest.h>

#include "host/clock.h"
#include "testing/fake_clock.h"

TEST(IsoDate, DayNumbersRoundTripAcrossLeapYearsAndCenturies) {
    EXPECT_EQ(dayNumber(1970, 1, 1), 0);
    // February 28 to 29 to March 1 makes two days.
    EXPECT_EQ(dayNumber(2000, 3, 1) - dayNumber(2000, 2, 28), 2);   // 2000 is a leap year
    EXPECT_EQ(dayNumber(1900, 3, 1) - dayNumber(1900, 2, 28), 1);   // 1900 is not
    // Steps of 17 days sample about 21 dates a year, falling on varying days of the month.
    for (int32_t day = dayNumber(1900, 1, 1); day <= dayNumber(2100, 12, 31); day += 17) {
        int32_t back = 0;
        ASSERT_TRUE(parseIsoDate(isoDateText(day), back)) << isoDateText(day);
        EXPECT_EQ(back, day);
    }
}

TEST(IsoDate, OnlyRealDatesInTheirOneSpelling) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Wrong spellings fail as well as impossible days: missing zeros, outer blanks, slashes, and a
    // year before 1900.
    const Case cases[] = {
        {"2026-11-01", true},  {"2024-02-29", true},   {"2026-02-29", false}, {"2026-02-30", false},
        {"2026-13-01", false}, {"2026-00-10", false},  {"2026-1-01", false},  {"2026-11-1", false},
        {" 2026-11-01", false}, {"2026-11-01 ", false}, {"2026/11/01", false}, {"1899-12-31", false},
        {"", false},            {"30d", false},
    };
    for (const Case& c : cases) {
        int32_t day = 0;
        EXPECT_EQ(parseIsoDate(c.text, day), c.valid) << '"' << c.text << '"';
    }
}

TEST(IsoDate, TodayIsTheClocksLocalDate) {
    FakeClock clock;
    clock.setDate(2026, 12, 31);
    installClock(&clock);
    EXPECT_EQ(isoDateText(todayDayNumber()), "2026-12-31");
    // Uninstalls the clock before the local object goes out of scope.
    installClock(nullptr);
}
