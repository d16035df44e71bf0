// Substitution codes: "@", a code name, its parameters, normally a closing
// "@". Names are tried as prefixes in the order of the table below, so the
// longer names that share a start with a shorter one come first (TIMELEFT
// before TIME, PAUSEOFF before PAUSE, UPBYTES before UP).
#include "output/mci_codes.h"

#include <algorithm>

#include "door/conference.h"
#include "door/state.h"
#include "output/pipeline.h"
#include "host/clock.h"
#include "host/idle.h"
#include "door/serial_link.h"
#include "util/clock_text.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

constexpr size_t maxText = 255;

// The character at position p (from 1), 0 past the end of the text.
char charAt(const TranslateState& state, size_t p) {
    const std::string& text = *state.text;
    return p >= 1 && p <= text.size() ? text[p - 1] : '\0';
}

char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string cutText(std::string text) {
    if (text.size() > maxText) text.resize(maxText);
    return text;
}

std::string number(int32_t value) { return longToText(value, 0); }

uint8_t conferenceByte() { return static_cast<uint8_t>(static_cast<uint32_t>(dropFile.conference) & 0xFFu); }

// --- Values --------------------------------------------------------------

std::string bytesAvailable() {
    if (dropFile.ratioType == 4) {
        // The difference wraps as a 32-bit value, as the BBS's own figures do.
        uint32_t left = static_cast<uint32_t>(dropFile.byteLimit) - static_cast<uint32_t>(dropFile.bytesUsed);
        return number(static_cast<int32_t>(left));
    }
    double x = dropFile.ratio * dropFile.uploadBytes - dropFile.downloadBytes;
    if (x > dropFile.byteLimit) return number(dropFile.byteLimit);
    if (!(x > 0.0)) return "0";   // also a value that is not a number at all
    return realToText(x, 0);
}

std::string conferenceNumber() {
    if (doorConfig.confOrdinalNumbers != 0) return intToText(confPosition(conferenceByte()), 0);
    uint16_t low = static_cast<uint16_t>(static_cast<uint32_t>(dropFile.conference) & 0xFFFFu);
    return intToText(static_cast<int16_t>(low), 0);
}

std::string protocolName() {
    if (dropFile.protocol == 0) return "None";
    if (dropFile.protocol >= doorConfig.protocolNames.size()) return "";
    return doorConfig.protocolNames[dropFile.protocol];
}

std::string ratioTypeName() {
    static const char* const names[] = {"NONE", "FILES&BYTES", "FILES", "BYTES", "DISABLED"};
    return dropFile.ratioType < 5 ? names[dropFile.ratioType] : "";
}

std::string ratioText() {
    return dropFile.ratioType >= 4 ? "DISABLED" : intToText(dropFile.ratio, 0);
}

// --- Actions -------------------------------------------------------------

std::string hangUpLine() {
    if (doorConfig.portSpeed != 0) hangUp();
    return "";
}

// What went before is shown and sent first, so the pause paces what the
// caller sees.
std::string delayShort() {
    flushBeforeWait();
    delayMs(100);
    return "";
}

std::string pauseNow() {
    askPausePrompt();
    return "";
}

std::string pausingOff() {
    session.pausing = 0;
    session.lineCount = 0;
    return "";
}

std::string pausingOn() {
    session.pausing = 1;
    session.lineCount = 0;
    return "";
}

// Takes up to two characters from the position, stopping before stop or at
// the end of the text, and reads them as a number.
int16_t readCoordinate(TranslateState& state, char stop) {
    std::string digits;
    while (digits.size() < 2 && state.position <= state.text->size() && charAt(state, state.position) != stop) {
        digits += charAt(state, state.position);
        ++state.position;
    }
    return textToInt(digits);
}

// @GOTOXY:column,row@; the move is printed at once, ahead of this text.
std::string moveCursor(TranslateState& state) {
    int16_t column = readCoordinate(state, ',');
    if (state.position <= state.text->size()) ++state.position;   // over the ","
    int16_t row = readCoordinate(state, '@');
    gotoXY(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    return "";
}

// @MCIx@: one parameter character, nothing inserted.
std::string mciParameter(TranslateState& state) {
    if (state.position <= state.text->size()) ++state.position;
    return "";
}

// --- The code table ------------------------------------------------------

enum class Mark : uint8_t { length, fixed, unchanged };

struct Code {
    const char* name;
    Mark mark;
    uint8_t fixedMark;
    ItemKind kind;
    std::string (*value)(TranslateState&);
};

// A field of the BBS's files (what callers typed at sign-up among them) is
// data: shown as the PC shows it, never acting on a terminal, never read
// as a code. The door's own texts (cursor moves, the line end, the clock)
// act as they are.
constexpr ItemKind field = ItemKind::data;
constexpr ItemKind own = ItemKind::plain;

#define TEXT(expr) [](TranslateState&) -> std::string { return expr; }

const Code codes[] = {
    {"BAUDSTR", Mark::length, 0, field, TEXT(dropFile.baudText)},
    {"BOARDNAME", Mark::length, 0, field, TEXT(doorConfig.boardName)},
    {"BYTESAVAIL", Mark::length, 0, field, TEXT(bytesAvailable())},
    {"CALLS", Mark::length, 0, field, TEXT(number(dropFile.calls))},
    {"COMPUTER", Mark::length, 0, field, TEXT(dropFile.computer)},
    {"CONFNUM", Mark::length, 0, field, TEXT(conferenceNumber())},
    {"CONFNAME", Mark::length, 0, field, TEXT(confName(conferenceByte()))},
    {"CPSDOWN", Mark::length, 0, field, TEXT(number(dropFile.cpsDown))},
    {"CPSUP", Mark::length, 0, field, TEXT(number(dropFile.cpsUp))},
    {"LEFT", Mark::length, 0, own, TEXT("\x1b[1D")},
    {"RIGHT", Mark::length, 0, own, TEXT("\x1b[1C")},
    {"REALNAME", Mark::length, 0, field, TEXT(dropFile.realName)},
    {"LOCATION", Mark::length, 0, field, TEXT(dropFile.userLocation)},
    {"PHONE", Mark::length, 0, field, TEXT(dropFile.phone)},
    {"WHO1", Mark::length, 0, own, TEXT(dropFile.who1 != 0 ? "YES" : "NO ")},
    {"LASTDIR", Mark::length, 0, field, TEXT(intToText(confLastDir(conferenceByte()), 0))},
    {"SYSOP", Mark::length, 0, field, TEXT(doorConfig.sysopName)},
    {"HANGUP", Mark::fixed, 0, own, TEXT(hangUpLine())},
    {"LOCATED", Mark::length, 0, field, TEXT(doorConfig.boardLocation)},
    {"USERNAME", Mark::length, 0, field, TEXT(dropFile.userName)},
    {"SENTBY", Mark::length, 0, field, TEXT(dropFile.sentBy)},
    {"NAME", Mark::length, 0, field, TEXT(dropFile.userName)},
    {"ONLINEBAUD", Mark::length, 0, field, TEXT(dropFile.onlineBaud)},
    {"NODE", Mark::length, 0, field, TEXT(intToText(dropFile.dropNodeNumber, 0))},
    {"NETNAME", Mark::length, 0, field, TEXT(dropFile.netName)},
    {"ENTER", Mark::fixed, 5, own, TEXT("\r\n")},
    {"TIMELEFT", Mark::length, 0, field, TEXT(number(dropFile.timeLeftSeconds / 60))},
    {"TIME", Mark::fixed, 8, own, TEXT(clockText())},
    {"DATE", Mark::fixed, 8, own, TEXT(dateText())},
    {"DELAY", Mark::fixed, 5, own, TEXT(delayShort())},
    {"PROTOCOL", Mark::length, 0, field, TEXT(protocolName())},
    {"PAUSEOFF", Mark::unchanged, 0, own, TEXT(pausingOff())},
    {"PAUSEON", Mark::unchanged, 0, own, TEXT(pausingOn())},
    {"PAUSE", Mark::fixed, 5, own, TEXT(pauseNow())},
    {"DLBYTES", Mark::length, 0, field, TEXT(realToText(dropFile.downloadBytes, 0))},
    {"RATIOTYPE", Mark::length, 0, own, TEXT(ratioTypeName())},
    {"RATIO", Mark::length, 0, field, TEXT(ratioText())},
    {"MSGLEFT", Mark::length, 0, field, TEXT(number(dropFile.msgLeft))},
    {"MSGREAD", Mark::length, 0, field, TEXT(number(dropFile.msgRead))},
    {"LASTDATEON", Mark::length, 0, field, TEXT(dropFile.lastDateOn)},
    {"SECURITY", Mark::length, 0, field, TEXT(intToText(dropFile.security, 0))},
    {"UPBYTES", Mark::length, 0, field, TEXT(realToText(dropFile.uploadBytes, 0))},
    {"DLFILES", Mark::length, 0, field, TEXT(realToText(dropFile.downloadFiles, 0))},
    {"UPFILES", Mark::length, 0, field, TEXT(realToText(dropFile.uploadFiles, 0))},
    {"UP", Mark::length, 0, own, TEXT("\x1b[1A")},
    {"DOWN", Mark::length, 0, own, TEXT("\x1b[1B")},
    {"GOTOXY:", Mark::fixed, 0, own, moveCursor},
    {"MCI", Mark::unchanged, 0, own, mciParameter},
};

#undef TEXT

// True when the name stands at position p in any letter case; a name cut off
// by the end of the text does not match.
bool nameAt(const TranslateState& state, size_t p, const char* name) {
    const std::string& text = *state.text;
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (p - 1 + i >= text.size() || upperChar(text[p - 1 + i]) != name[i]) return false;
    }
    return true;
}

const Code* findCode(const TranslateState& state) {
    char first = upperChar(charAt(state, state.position));
    for (const Code& code : codes) {
        if (code.name[0] == first && nameAt(state, state.position, code.name)) return &code;
    }
    return nullptr;
}

size_t nameLength(const char* name) {
    size_t n = 0;
    while (name[n] != '\0') ++n;
    return n;
}

// True when taking count characters off the current piece would reach into
// the latest colour or clear-screen sequence (nothing is taken when the
// piece holds fewer).
bool removalReachesSequence(const TranslateState& state, size_t count) {
    const size_t size = state.pieces.piece[state.current].size();
    return size >= count && state.sequenceEndPiece == state.current && size - count < state.sequenceEndLength;
}

void appendText(TranslateState& state, const std::string& text, ItemKind kind) {
    if (!text.empty()) appendItem(state, text, kind);
}

// The closing rule: an empty value also swallows the character after its
// name (unless it is the colon of a suffix); any other value only an "@".
void closeCode(TranslateState& state) {
    if (state.position > state.text->size()) return;
    char next = charAt(state, state.position);
    if (state.lastLength == 0 ? next != ':' : next == '@') ++state.position;
}

// An unknown code shows its "@"; the rest is scanned as ordinary text.
void unknownCode(TranslateState& state) { appendItem(state, "@"); }

// ":" that does not open a suffix: shown as it stands; the scan goes on at
// the letter, which is then an ordinary character.
void loneColon(TranslateState& state) {
    state.lastLength = 0;
    state.lastExpansion.assign(1, ':');
    state.lastExpansionData = false;
    state.suffixAllowed = false;
    appendItem(state, ":");
}

std::string blanksFor(uint8_t lastLength, int64_t width) {
    int64_t count = width - lastLength;
    if (count <= 0) return "";
    return std::string(static_cast<size_t>(std::min<int64_t>(count, maxText)), ' ');
}

// What a suffix takes back from the piece: ":B" the last code's mark, ":A"
// the value's excess over the width. The width is a 16-bit value and may be
// negative ($FFFF, 99999): the excess then counts from that width.
size_t alignmentRemoval(const TranslateState& state, bool right, int64_t width) {
    if (right) return state.lastLength;
    const int64_t length = static_cast<int64_t>(state.lastExpansion.size());
    return length > width ? static_cast<size_t>(length - width) : 0;
}

void applyAlignment(TranslateState& state, bool right, int64_t width, size_t removal) {
    removeFromPiece(state, removal);
    const int keep = static_cast<int>(std::clamp<int64_t>(width, 0, maxText));
    std::string text = blanksFor(state.lastLength, width);
    if (right) text = text + fitWidth(state.lastExpansion, keep, false);
    text = cutText(std::move(text));
    // ":B" puts the value out again: data stays data; ":A" adds blanks only.
    const bool data = right && state.lastExpansionData;
    state.lastLength = 0;
    state.lastExpansion = text;
    state.lastExpansionData = data;
    appendText(state, text, data ? ItemKind::data : ItemKind::plain);
}

}  // namespace

void translateSubstitution(TranslateState& state) {
    state.suffixAllowed = true;
    state.sequenceSinceCode = false;
    const Code* code = findCode(state);
    if (code == nullptr) {
        unknownCode(state);
        return;
    }
    state.position += nameLength(code->name);
    std::string text = cutText(code->value(state));
    if (code->mark == Mark::length) state.lastLength = static_cast<uint8_t>(text.size());
    if (code->mark == Mark::fixed) state.lastLength = code->fixedMark;
    closeCode(state);
    state.lastExpansion = text;
    state.lastExpansionData = code->kind == ItemKind::data;
    appendText(state, text, code->kind);
}

void translateSuffix(TranslateState& state) {
    // A suffix aligns what a code (known or unknown) left: not after plain
    // text, and not across a colour or clear-screen sequence.
    if (!state.suffixAllowed || state.sequenceSinceCode) {
        loneColon(state);
        return;
    }
    bool right = upperChar(charAt(state, state.position)) == 'B';
    size_t start = state.position + 1;
    size_t end = start;
    while (end - start < 5 && end <= state.text->size() && charAt(state, end) != '@') ++end;
    // The width reads as a 16-bit number: 70000 is 4464, 99999 is -31073.
    const std::string widthText = state.text->substr(start - 1, end - start);
    bool ok = false;
    textToLong(widthText, &ok);
    const int64_t width = textToInt(widthText);
    // Without a closing "@" or a number it is no suffix: its characters are
    // shown once each, as ordinary text.
    if (charAt(state, end) != '@' || !ok) {
        loneColon(state);
        return;
    }
    // Nor may it take back characters of a sequence appended before the code.
    const size_t removal = alignmentRemoval(state, right, width);
    if (removalReachesSequence(state, removal)) {
        loneColon(state);
        return;
    }
    state.position = end + 1;
    applyAlignment(state, right, width, removal);
    state.suffixAllowed = false;
}
