// Number and text conversions.
#pragma once

#include <cstdint>
#include <string>

// Decimal, or hexadecimal after "$"; anything that is not wholly a number,
// or outside the signed 32-bit range, gives 0. The result is the low 16 bits.
int16_t textToInt(const std::string& text);
// The same reading before the cut to 16 bits; ok false when it is no number.
int64_t textToLong(const std::string& text, bool* ok = nullptr);
std::string intToText(int16_t value, int width);
std::string longToText(int32_t value, int width);
std::string twoDigits(int16_t value);
// Rounded to a whole number, fixed notation, no decimal point.
std::string realToText(double value, int width);
// The same whole number with all its digits (realToText keeps the first 255).
std::string wholeNumberText(double value);
