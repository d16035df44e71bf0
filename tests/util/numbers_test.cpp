/*
 * Pins down how numbers are read from text and written back. Parsing works in the signed 32-bit
 * range, and textToInt then keeps the low 16 bits. Formatting treats the width as a minimum, and
 * reals are rounded to whole numbers first.
 */
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

struct IntCase {
    const char* text;
    int16_t expected;
};

// The cut to 16 bits wraps: 70000 - 65536 gives 4464, 32768 becomes -32768, and 2147483647 has
// sixteen low one bits, so it gives -1. A $ marks hexadecimal: $3F8 is 3 * 256 + 15 * 16 + 8 =
// 1016. Leading blanks are accepted, trailing ones are not.
TEST(TextToInt, Table) {
    const IntCase cases[] = {
        {" 42", 42},   {"42", 42},     {"42a", 0},     {"", 0},        {"abc", 0},   {"-7", -7},
        {"+7", 7},     {"$3F8", 1016}, {"$3f8", 1016}, {"$", 0},       {"-", 0},     {"70000", 4464},
        {"42 ", 0},    {"  ", 0},      {"-$10", -16},  {"65537", 1},   {"-32768", -32768},
        {"32768", -32768},
        // Outside the signed 32-bit range: 0, however many digits.
        {"2147483648", 0},            {"-2147483649", 0},   {"99999999999999999999999", 0},
        {"2147483647", -1},           {"$FFFFFFFF", 0},     {"$7FFFFFFF", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(textToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(TextToLong, KeepsTheValueBeforeTheCut) {
    // The flag tells a failed parse from a real zero, since failure also returns 0.
    bool ok = false;
    EXPECT_EQ(textToLong("65537", &ok), 65537);
    EXPECT_TRUE(ok);
    EXPECT_EQ(textToLong("-2147483648", &ok), -2147483648LL);
    EXPECT_TRUE(ok);
    EXPECT_EQ(textToLong("abc", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(textToLong("2147483648", &ok), 0);
    EXPECT_FALSE(ok);
}

// Longer numbers are not cut, and a zero or negative width adds nothing. The sign counts: -32768
// takes six places, so width 7 adds one blank.
TEST(IntToText, WidthPadsOnTheLeft) {
    EXPECT_EQ(intToText(5, 3), "  5");
    EXPECT_EQ(intToText(12345, 3), "12345");
    EXPECT_EQ(intToText(-5, 0), "-5");
    EXPECT_EQ(intToText(-32768, 7), " -32768");
    EXPECT_EQ(intToText(7, -2), "7");
    // Written as a subtraction because 2147483648 itself does not fit a 32-bit int.
    EXPECT_EQ(longToText(-2147483647 - 1, 0), "-2147483648");
    EXPECT_EQ(longToText(2147483647, 12), "  2147483647");
}

TEST(TwoDigits, PadsOnlySingleCharacters) {
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(7), "07");
    EXPECT_EQ(twoDigits(12), "12");
    EXPECT_EQ(twoDigits(100), "100");
    EXPECT_EQ(twoDigits(123), "123");
    // The minus sign already makes this two characters, so no zero is added.
    EXPECT_EQ(twoDigits(-5), "-5");
}

struct RealCase {
    double value;
    int width;
    const char* expected;
};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. A result of zero carries no minus sign,
// even from -0.4. Values past 64-bit integers must still print in full.
TEST(RealToText, RoundsToWholeNumbers) {
    const RealCase cases[] = {
        {1234567.0, 0, "1234567"}, {0.0, 0, "0"},         {2.6, 0, "3"},     {2.5, 0, "3"},
        {-2.5, 0, "-3"},           {-0.4, 0, "0"},        {-0.0, 0, "0"},    {0.5, 0, "1"},
        {42.0, 5, "   42"},        {123456.0, 3, "123456"},
        {99999999999.0, 0, "99999999999"},
        {9007199254740993.0, 0, "9007199254740992"},   // nearest double
        {1e20, 0, "100000000000000000000"},
        {9.3e18, 0, "9300000000000000000"},             // beyond 2^63
    };
    for (const auto& c : cases) EXPECT_EQ(realToText(c.value, c.width), c.expected) << c.value;
}

TEST(RealToText, NonFiniteAndHugeValuesHaveADefinedText) {
    EXPECT_EQ(realToText(std::numeric_limits<double>::quiet_NaN(), 0), "0");
    EXPECT_EQ(realToText(std::numeric_limits<double>::infinity(), 0), "0");
    // The replacement zero is padded like other numbers.
    EXPECT_EQ(realToText(-std::numeric_limits<double>::infinity(), 3), "  0");
    // The largest double has 309 digits; the text keeps its first 255.
    std::string largest = realToText(std::numeric_limits<double>::max(), 0);
    EXPECT_EQ(largest.size(), 255u);
    // The cut drops digits from the end, so the leading ones of 1.79769e308 remain.
    EXPECT_EQ(largest.substr(0, 6), "179769");
}
