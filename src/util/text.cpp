#include "util/text.h"

#include <algorithm>

namespace {

constexpr size_t maxTextLength = 255;

}  // namespace

std::string stripTrailingBackslash(const std::string& text) {
    if (!text.empty() && text.back() == '\\') return text.substr(0, text.size() - 1);
    return text;
}

bool containsChar(const std::string& text, char c) {
    return text.find(c) != std::string::npos;
}

std::string upperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string fitWidth(const std::string& text, int width, bool pad) {
    const size_t target = width < 0 ? 0 : static_cast<size_t>(width);
    if (text.size() > target) return text.substr(0, target);
    if (!pad) return text;
    // Padding never makes a text longer than 255 characters.
    std::string result = text;
    result.resize(std::max(text.size(), std::min(target, maxTextLength)), ' ');
    return result;
}

// Positions count from 1, as the field splitters of the event, conference
// and chat files expect; a position past the text means "no word".
std::string wordAt(const std::string& text, int wordNumber) {
    const size_t len = text.size();
    auto at = [&](size_t pos) { return text[pos - 1]; };
    size_t pos = 1;
    while (pos < len && at(pos) == ' ') ++pos;
    for (int w = 1; w < wordNumber && pos <= len; ++w) {
        ++pos;
        while (pos < len && at(pos) != ' ') ++pos;
        ++pos;
        while (pos < len && at(pos) == ' ') ++pos;
    }
    if (pos > len) return std::string();
    if (at(pos) == ' ') return std::string(1, ' ');
    size_t end = pos;
    while (end < len && at(end + 1) != ' ') ++end;
    return text.substr(pos - 1, end - pos + 1);
}
