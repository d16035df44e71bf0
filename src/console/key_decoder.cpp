#include "console/key_decoder.h"

namespace {

// The keys a terminal sequence can name, before modifiers.
enum class Key : uint8_t {
    none, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, pageUp, pageDown, insert, del,
};

constexpr uint8_t modShift = 1;
constexpr uint8_t modAlt = 2;
constexpr uint8_t modCtrl = 4;
constexpr uint8_t modMeta = 8;

// PC scan codes of each key: plain, with Shift, Ctrl and Alt (0: the PC
// keyboard has no such combination, the plain key stands).
struct PcScan {
    Key key;
    uint8_t plain, shift, ctrl, alt;
};
constexpr PcScan pcScans[] = {
    {Key::f1, 59, 84, 94, 104},   {Key::f2, 60, 85, 95, 105},   {Key::f3, 61, 86, 96, 106},
    {Key::f4, 62, 87, 97, 107},   {Key::f5, 63, 88, 98, 108},   {Key::f6, 64, 89, 99, 109},
    {Key::f7, 65, 90, 100, 110},  {Key::f8, 66, 91, 101, 111},  {Key::f9, 67, 92, 102, 112},
    {Key::f10, 68, 93, 103, 113}, {Key::f11, 133, 135, 137, 139}, {Key::f12, 134, 136, 138, 140},
    {Key::up, 72, 0, 141, 152},    {Key::down, 80, 0, 145, 160},  {Key::left, 75, 0, 115, 155},
    {Key::right, 77, 0, 116, 157}, {Key::home, 71, 0, 119, 151},  {Key::end, 79, 0, 117, 159},
    {Key::pageUp, 73, 0, 132, 153}, {Key::pageDown, 81, 0, 118, 161},
    {Key::insert, 82, 0, 146, 162}, {Key::del, 83, 0, 147, 163},
};

// CSI number ~ (VT220, xterm, rxvt, the Linux console). Some numbers carry
// a Shift of their own: the Linux console and rxvt send Shift-F3..F10 as
// keys 25 to 34.
struct TildeKey {
    uint16_t number;
    Key key;
    uint8_t mods;
};
constexpr TildeKey tildeKeys[] = {
    {1, Key::home, 0},   {2, Key::insert, 0}, {3, Key::del, 0},    {4, Key::end, 0},
    {5, Key::pageUp, 0}, {6, Key::pageDown, 0}, {7, Key::home, 0}, {8, Key::end, 0},
    {11, Key::f1, 0},    {12, Key::f2, 0},    {13, Key::f3, 0},    {14, Key::f4, 0},
    {15, Key::f5, 0},    {17, Key::f6, 0},    {18, Key::f7, 0},    {19, Key::f8, 0},
    {20, Key::f9, 0},    {21, Key::f10, 0},   {23, Key::f11, 0},   {24, Key::f12, 0},
    {25, Key::f3, modShift}, {26, Key::f4, modShift}, {28, Key::f5, modShift},
    {29, Key::f6, modShift}, {31, Key::f7, modShift}, {32, Key::f8, modShift},
    {33, Key::f9, modShift}, {34, Key::f10, modShift},
};

// CSI [1;mod] letter and SS3 [mod] letter.
struct LetterKey {
    char final;
    Key key;
};
constexpr LetterKey letterKeys[] = {
    {'A', Key::up},   {'B', Key::down}, {'C', Key::right}, {'D', Key::left},
    {'H', Key::home}, {'F', Key::end},  {'P', Key::f1},    {'Q', Key::f2},
    {'R', Key::f3},   {'S', Key::f4},
};

// The Linux console's ESC [ [ A..E.
constexpr Key linuxFunctionKeys[] = {Key::f1, Key::f2, Key::f3, Key::f4, Key::f5};

// SS3 forms of the application keypad: the character the key bears.
constexpr char keypadChars[] = "*+,-./0123456789";   // SS3 j .. y

// Alt+letter scan codes, a to z (the PC keyboard's rows).
constexpr uint8_t altLetterScans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

constexpr uint8_t shiftTabScan = 15;
// Ctrl-@ (Ctrl-2): the terminal sends NUL, the PC gives 0 and scan code 3.
constexpr uint8_t ctrlAtScan = 3;
constexpr uint8_t escapeKey = 27;
constexpr uint8_t backspaceKey = 8;

void emit(KeyDecoder& d, uint8_t byte) {
    d.keys.push_back(static_cast<char>(byte));
}

void emitExtended(KeyDecoder& d, uint8_t scan) {
    emit(d, 0);
    emit(d, scan);
}

void emitKey(KeyDecoder& d, Key key, uint8_t mods) {
    for (const PcScan& s : pcScans) {
        if (s.key != key) continue;
        uint8_t scan = s.plain;
        if ((mods & (modAlt | modMeta)) && s.alt) scan = s.alt;
        else if ((mods & modCtrl) && s.ctrl) scan = s.ctrl;
        else if ((mods & modShift) && s.shift) scan = s.shift;
        emitExtended(d, scan);
        return;
    }
}

// The modifier parameter: 1 + bits; absent or 1 means none.
uint8_t modifiersFrom(uint16_t param) {
    return param >= 2 ? static_cast<uint8_t>((param - 1) & 0x0F) : 0;
}

void toGround(KeyDecoder& d) {
    d.state = KeyDecoder::State::ground;
}

void beginSequence(KeyDecoder& d, KeyDecoder::State state, uint64_t nowMs) {
    d.state = state;
    d.paramCount = 0;
    d.foreign = false;
    for (uint16_t& p : d.params) p = 0;
    d.lastByteMs = nowMs;
}

uint16_t param(const KeyDecoder& d, int index) {
    return index < d.paramCount ? d.params[index] : 0;
}

// CSI number ~, and rxvt's $ (Shift), ^ (Ctrl) and @ (Ctrl-Shift) finals.
void dispatchTilde(KeyDecoder& d, char final) {
    uint16_t number = param(d, 0);
    if (number == 200 || number == 201) return;   // bracketed-paste marks: the text itself follows as keys
    uint8_t mods = modifiersFrom(param(d, 1));
    if (final == '$') mods |= modShift;
    if (final == '^') mods |= modCtrl;
    if (final == '@') mods |= modCtrl | modShift;
    for (const TildeKey& t : tildeKeys)
        if (t.number == number) emitKey(d, t.key, static_cast<uint8_t>(mods | t.mods));
}

void dispatchCsi(KeyDecoder& d, uint8_t final) {
    toGround(d);
    // Private markers and intermediates belong to mouse reports and
    // terminal answers, never to a key.
    if (d.foreign) return;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        dispatchTilde(d, static_cast<char>(final));
        return;
    }
    if (final == 'Z') {
        emitExtended(d, shiftTabScan);
        return;
    }
    // A first parameter above 1 is no key: ESC [ 24 ; 80 R is a cursor report.
    if (param(d, 0) > 1) return;
    for (const LetterKey& k : letterKeys)
        if (k.final == final) emitKey(d, k.key, modifiersFrom(param(d, 1)));
}

void dispatchSs3(KeyDecoder& d, uint8_t final) {
    toGround(d);
    uint8_t mods = modifiersFrom(param(d, 0));
    for (const LetterKey& k : letterKeys) {
        if (k.final == final) {
            emitKey(d, k.key, mods);
            return;
        }
    }
    if (final == 'M') emit(d, 13);                                   // keypad Enter
    else if (final == 'X') emit(d, '=');
    else if (final >= 'j' && final <= 'y') emit(d, static_cast<uint8_t>(keypadChars[final - 'j']));
}

void feedGround(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    if (byte == escapeKey) {
        beginSequence(d, KeyDecoder::State::escape, nowMs);
    } else if (byte == 0x7F) {
        emit(d, backspaceKey);       // the terminal's Backspace is the PC's 8
    } else if (byte == 0) {
        // A lone 0 would stand as an extended key's first byte and take the
        // next key as its scan code.
        emitExtended(d, ctrlAtScan);
    } else if (byte >= 0x80 || d.utf8.needed != 0) {
        int c = utf8ToCp437(d.utf8, byte);
        if (c >= 0) emit(d, static_cast<uint8_t>(c));
    } else {
        emit(d, byte);
    }
}

void feedEscape(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    if (byte == '[') {
        beginSequence(d, KeyDecoder::State::csi, nowMs);
    } else if (byte == 'O') {
        beginSequence(d, KeyDecoder::State::ss3, nowMs);
    } else if (byte == escapeKey) {
        emit(d, escapeKey);          // Escape pressed twice: the first stands
        beginSequence(d, KeyDecoder::State::escape, nowMs);
    } else if (byte == '\t') {
        toGround(d);
        emitExtended(d, shiftTabScan);
    } else if (byte >= 'a' && byte <= 'z') {
        toGround(d);
        emitExtended(d, altLetterScans[byte - 'a']);
    } else if (byte >= 'A' && byte <= 'Z') {
        toGround(d);
        emitExtended(d, altLetterScans[byte - 'A']);
    } else if (byte >= '1' && byte <= '9') {
        toGround(d);
        emitExtended(d, static_cast<uint8_t>(120 + (byte - '1')));
    } else if (byte == '0') {
        toGround(d);
        emitExtended(d, 129);
    } else {
        // No Alt form on the PC: the Escape and the key both stand.
        toGround(d);
        emit(d, escapeKey);
        feedGround(d, byte, nowMs);
    }
}

void addDigit(KeyDecoder& d, uint8_t byte) {
    if (d.paramCount == 0) d.paramCount = 1;
    uint16_t& p = d.params[d.paramCount - 1];
    if (p < 10000) p = static_cast<uint16_t>(p * 10 + (byte - '0'));
}

void nextParam(KeyDecoder& d) {
    if (d.paramCount == 0) d.paramCount = 1;
    if (d.paramCount < KeyDecoder::maxParams) ++d.paramCount;
    else d.foreign = true;           // longer than any key sequence
}

void abortSequence(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    // A control inside a sequence cuts it off; the control itself counts.
    toGround(d);
    feedGround(d, byte, nowMs);
}

void feedCsi(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    d.lastByteMs = nowMs;
    if (byte == '[' && d.paramCount == 0 && !d.foreign) {
        d.state = KeyDecoder::State::linuxFunction;
    } else if (byte >= '0' && byte <= '9') {
        addDigit(d, byte);
    } else if (byte == ';' || byte == ':') {
        nextParam(d);
    } else if (byte >= 0x3C && byte <= 0x3F) {
        d.foreign = true;            // < = > ? : private parameters
    } else if (byte >= 0x20 && byte <= 0x2F) {
        d.foreign = true;            // intermediates
    } else if (byte >= 0x40 && byte <= 0x7E) {
        dispatchCsi(d, byte);
    } else {
        abortSequence(d, byte, nowMs);
    }
}

void feedSs3(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    d.lastByteMs = nowMs;
    if (byte >= '0' && byte <= '9') {
        addDigit(d, byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
        dispatchSs3(d, byte);
    } else if (d.paramCount == 0) {
        // ESC O and then something else: it was Alt-O.
        toGround(d);
        emitExtended(d, altLetterScans['o' - 'a']);
        feedGround(d, byte, nowMs);
    } else {
        abortSequence(d, byte, nowMs);
    }
}

void feedLinuxFunction(KeyDecoder& d, uint8_t byte) {
    toGround(d);
    if (byte >= 'A' && byte <= 'E') emitKey(d, linuxFunctionKeys[byte - 'A'], 0);
}

uint32_t pauseFor(const KeyDecoder& d) {
    bool shortForm = d.state == KeyDecoder::State::escape ||
                     (d.state == KeyDecoder::State::ss3 && d.paramCount == 0);
    return shortForm ? escapePauseMs : sequencePauseMs;
}

}  // namespace

void keyDecoderReset(KeyDecoder& decoder) {
    decoder = KeyDecoder{};
}

void keyDecoderFeed(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    switch (d.state) {
    case KeyDecoder::State::ground: feedGround(d, byte, nowMs); break;
    case KeyDecoder::State::escape: feedEscape(d, byte, nowMs); break;
    case KeyDecoder::State::csi:
        if (byte == escapeKey) beginSequence(d, KeyDecoder::State::escape, nowMs);
        else feedCsi(d, byte, nowMs);
        break;
    case KeyDecoder::State::ss3:
        if (byte == escapeKey && d.paramCount == 0) {
            emitExtended(d, altLetterScans['o' - 'a']);
            beginSequence(d, KeyDecoder::State::escape, nowMs);
        } else if (byte == escapeKey) {
            beginSequence(d, KeyDecoder::State::escape, nowMs);
        } else {
            feedSs3(d, byte, nowMs);
        }
        break;
    case KeyDecoder::State::linuxFunction: feedLinuxFunction(d, byte); break;
    }
}

void keyDecoderFeed(KeyDecoder& decoder, const std::string& bytes, uint64_t nowMs) {
    for (char c : bytes) keyDecoderFeed(decoder, static_cast<uint8_t>(c), nowMs);
}

void keyDecoderSettle(KeyDecoder& d, uint64_t nowMs) {
    if (d.state == KeyDecoder::State::ground) return;
    if (nowMs - d.lastByteMs < pauseFor(d)) return;
    if (d.state == KeyDecoder::State::escape) emit(d, escapeKey);
    else if (d.state == KeyDecoder::State::ss3 && d.paramCount == 0) emitExtended(d, altLetterScans['o' - 'a']);
    toGround(d);
}

int keyDecoderMsUntilSettled(const KeyDecoder& d, uint64_t nowMs) {
    if (d.state == KeyDecoder::State::ground) return -1;
    uint64_t elapsed = nowMs - d.lastByteMs;
    uint32_t pause = pauseFor(d);
    return elapsed >= pause ? 0 : static_cast<int>(pause - elapsed);
}

bool keyDecoderHasKey(const KeyDecoder& decoder) {
    return !decoder.keys.empty();
}

uint8_t keyDecoderTake(KeyDecoder& decoder) {
    if (decoder.keys.empty()) return 0;
    uint8_t key = static_cast<uint8_t>(decoder.keys.front());
    decoder.keys.erase(0, 1);
    return key;
}
