#include "util/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t maxTextLength = 255;
constexpr int64_t int32Min = -2147483648LL;
constexpr int64_t int32Max = 2147483647LL;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string padToWidth(const std::string& digits, int width) {
    // Padding never makes a text longer than 255 characters.
    const size_t target = width <= 0 ? 0 : std::min(static_cast<size_t>(width), maxTextLength);
    if (target <= digits.size()) return digits;
    return std::string(target - digits.size(), ' ') + digits;
}

}  // namespace

int64_t textToLong(const std::string& text, bool* ok) {
    if (ok) *ok = false;
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    }
    if (pos >= text.size()) return 0;
    // Magnitudes are capped just past the 32-bit range, so a long run of
    // digits cannot overflow the accumulator.
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        int digit = base == 16 ? hexDigit(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) return 0;
        magnitude = magnitude * base + digit;
        if (magnitude > int32Max + 1) magnitude = int32Max + 2;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value < int32Min || value > int32Max) return 0;
    if (ok) *ok = true;
    return value;
}

int16_t textToInt(const std::string& text) {
    // The low 16 bits as a signed value, computed without signed overflow.
    auto low = static_cast<uint16_t>(static_cast<uint64_t>(textToLong(text)) & 0xFFFFu);
    return static_cast<int16_t>(low);
}

std::string longToText(int32_t value, int width) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return padToWidth(std::string(buffer, result.ptr), width);
}

std::string intToText(int16_t value, int width) {
    return longToText(value, width);
}

std::string twoDigits(int16_t value) {
    std::string text = intToText(value, 0);
    return text.size() == 1 ? "0" + text : text;
}

// Rounds half away from zero, as the BBS's own reports do. A value that is
// not a number or infinite has no digits to show and reads as 0; the
// largest finite doubles have 309 digits.
std::string wholeNumberText(double value) {
    if (!std::isfinite(value)) return "0";
    double whole = std::round(value);
    if (whole == 0.0) whole = 0.0;   // no "-0"
    // The C library's exact digits, not std::to_chars: its tables for a
    // double (some 150 KB) would be mapped into every door for one call.
    char buffer[400];
    int length = std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return "0";
    return std::string(buffer, static_cast<size_t>(length));
}

// Of the largest doubles' digits the first 255 are kept.
std::string realToText(double value, int width) {
    std::string digits = wholeNumberText(value);
    if (digits.size() > maxTextLength) digits.resize(maxTextLength);
    return padToWidth(digits, width);
}
