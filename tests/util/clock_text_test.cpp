#include "util/clock_text.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

struct SpanCase {
    const char* start;
    const char* end;
    int32_t expected;
};

TEST(SecondsUntil, WholeMinutesForward) {
    const SpanCase cases[] = {
        {"10:00:30", "10:05:00", 300},
        {"23:58:00", "00:02:00", 240},
        {"10:05:00", "10:05:59", 0},
        {"10:06:00", "10:05:00", 1439 * 60},
        {"00:00:00", "23:59:59", 1439 * 60},
        {"23:59:00", "00:00:00", 60},
        {"10:05:00", "10:05", 2147483647},
        {"10:05", "10:05:00", 2147483647},
        {"", "", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsUntil(c.start, c.end), c.expected) << c.start << " -> " << c.end;
    }
}

// End times whose hour or minute are not digits are never met by the walk;
// it gives up after a day of minutes instead of running for ever.
TEST(SecondsUntil, NonDigitTimesEndTheWalk) {
    const SpanCase cases[] = {
        {"10:00:00", "xx:xx:00", 2147483647},
        {"10:00:00", "1a:30:00", 2147483647},
        {"ab:cd:ef", "10:00:00", 10 * 3600},       // start reads as 00:00
        {"99:99:00", "10:00:00", 2147483647},      // the hour runs past 23
        {"10:00:00", "10:60:00", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsUntil(c.start, c.end), c.expected) << c.start << " -> " << c.end;
    }
}

TEST(SecondsUntil, SeparatorsComeFromTheEndTime) {
    EXPECT_EQ(secondsUntil("10.00.00", "10:01:00"), 60);
    // Only the rebuilt time carries the end's separators, so it meets the
    // end after a whole day: the last step the walk may take.
    EXPECT_EQ(secondsUntil("10:00:00", "10.00.00"), 1440 * 60);
}

class ClockTextTest : public ::testing::Test {
protected:
    void SetUp() override { installFakeClock(); }
    void TearDown() override { uninstallFakeClock(); }
};

TEST_F(ClockTextTest, TimeTexts) {
    fakeClock().set(7, 5, 9);
    EXPECT_EQ(clockText(), "07:05:09");
    EXPECT_EQ(clockTextShort(), "07:05");
    fakeClock().set(23, 59, 59);
    EXPECT_EQ(clockText(), "23:59:59");
    EXPECT_EQ(clockTextShort(), "23:59");
}

TEST_F(ClockTextTest, DateTexts) {
    fakeClock().setDate(1999, 3, 7);
    EXPECT_EQ(dateText(), "03-07-99");
    fakeClock().setDate(2005, 3, 7);
    EXPECT_EQ(dateText(), "03-07-05");
    fakeClock().setDate(2000, 12, 31);
    EXPECT_EQ(dateText(), "12-31-00");
}
