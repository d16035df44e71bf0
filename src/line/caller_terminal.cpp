#include "line/caller_terminal.h"

#include <cctype>

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint32_t longestNumber = 9999;
// ESC [ row ; column R with room for leading zeros; anything longer is keys.
constexpr size_t longestAnswer = 16;

// Terminal types (RFC 1091 names, lower case) that BBS terminals send and
// that decode CP437 whatever the host's locale.
constexpr const char* cp437Terminals[] = {
    "ansi", "ansi-bbs", "ansibbs", "pcansi", "pc-ansi", "ibmpc", "ibm-pc", "cp437",
    "syncterm", "netrunner", "mtelnet", "cterm",
};

struct CharsetWord {
    CharsetFrom from;
    const char* word;
};
constexpr CharsetWord charsetFromWords[] = {
    {CharsetFrom::notAsked, "not asked"}, {CharsetFrom::port, "port"},
    {CharsetFrom::probe, "probe"},        {CharsetFrom::terminalType, "terminal type"},
    {CharsetFrom::noAnswer, "no answer"},
};

// The column a UTF-8 terminal answers: the probe starts at column 1 and
// its letter takes one.
constexpr uint32_t utf8Column = 2;

void restart(ProbeAnswerReader& r) {
    r.state = 0;
    r.partial.clear();
    r.row = 0;
    r.column = 0;
}

bool addDigit(uint32_t& number, uint8_t byte) {
    if (number > longestNumber) return false;
    number = number * 10 + static_cast<uint32_t>(byte - '0');
    return true;
}

}  // namespace

const char* charsetName(Charset charset) {
    return charset == Charset::utf8 ? "utf8" : "cp437";
}

const char* charsetFromName(CharsetFrom from) {
    for (const CharsetWord& entry : charsetFromWords)
        if (entry.from == from) return entry.word;
    return "not asked";
}

bool namesCp437Terminal(const std::string& type) {
    std::string lower;
    for (char c : type) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const char* name : cp437Terminals)
        if (lower == name) return true;
    return false;
}

const std::string& terminalProbeText() {
    // CR, then a-diaeresis in UTF-8 (C3 A4: no byte a Latin-1 terminal
    // takes for a control, one column wherever East Asian widths apply),
    // then the cursor-position request, then back to column 1 and the row
    // erased.
    static const std::string text = "\r\xC3\xA4\x1B[6n\r\x1B[K";
    return text;
}

bool probeAnswerFeed(ProbeAnswerReader& r, uint8_t byte, std::string& keys) {
    const uint8_t state = r.state;
    bool fits = false;
    if (r.partial.size() >= longestAnswer) fits = false;
    else if (state == 0) fits = byte == esc;
    else if (state == 1) fits = byte == '[';
    else if (byte >= '0' && byte <= '9') fits = addDigit(state == 2 ? r.row : r.column, byte);
    else if (state == 2) fits = byte == ';' && r.partial.size() > 2;
    else fits = byte == 'R' && r.partial.back() != ';';
    if (!fits) {
        // What was read was the caller's; the byte may begin an answer.
        keys += r.partial;
        restart(r);
        if (byte == esc) {
            r.partial.push_back(static_cast<char>(byte));
            r.state = 1;
        } else {
            keys.push_back(static_cast<char>(byte));
        }
        return false;
    }
    r.partial.push_back(static_cast<char>(byte));
    if (state == 0) r.state = 1;
    else if (state == 1) r.state = 2;
    else if (byte == ';') r.state = 3;
    else if (byte == 'R') {
        const uint32_t row = r.row, column = r.column;
        restart(r);
        r.row = row;
        r.column = column;
        return true;
    }
    return false;
}

void probeAnswerGiveBack(ProbeAnswerReader& r, std::string& keys) {
    keys += r.partial;
    restart(r);
}

Charset charsetOfColumn(uint32_t column, bool& readable) {
    readable = column >= utf8Column;
    return column == utf8Column ? Charset::utf8 : Charset::cp437;
}
