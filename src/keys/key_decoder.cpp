#include "keys/key_decoder.h"

#include "keys/key_names.h"

namespace {

constexpr uint8_t modShift = 1;
constexpr uint8_t modAlt = 2;
constexpr uint8_t modCtrl = 4;
constexpr uint8_t modMeta = 8;

// CSI number ~ (VT220, xterm, rxvt, the Linux console). Some numbers carry
// a Shift of their own: the Linux console and rxvt send Shift-F3..F10 as
// keys 25 to 34.
struct TildeKey {
    uint16_t number;
    PcKey key;
    uint8_t mods;
};
constexpr TildeKey tildeKeys[] = {
    {1, PcKey::home, 0},   {2, PcKey::insert, 0}, {3, PcKey::del, 0},    {4, PcKey::end, 0},
    {5, PcKey::pageUp, 0}, {6, PcKey::pageDown, 0}, {7, PcKey::home, 0}, {8, PcKey::end, 0},
    {11, PcKey::f1, 0},    {12, PcKey::f2, 0},    {13, PcKey::f3, 0},    {14, PcKey::f4, 0},
    {15, PcKey::f5, 0},    {17, PcKey::f6, 0},    {18, PcKey::f7, 0},    {19, PcKey::f8, 0},
    {20, PcKey::f9, 0},    {21, PcKey::f10, 0},   {23, PcKey::f11, 0},   {24, PcKey::f12, 0},
    {25, PcKey::f3, modShift}, {26, PcKey::f4, modShift}, {28, PcKey::f5, modShift},
    {29, PcKey::f6, modShift}, {31, PcKey::f7, modShift}, {32, PcKey::f8, modShift},
    {33, PcKey::f9, modShift}, {34, PcKey::f10, modShift},
};

// CSI [1;mod] letter and SS3 [mod] letter.
struct LetterKey {
    char final;
    PcKey key;
};
constexpr LetterKey letterKeys[] = {
    {'A', PcKey::up},   {'B', PcKey::down}, {'C', PcKey::right}, {'D', PcKey::left},
    {'H', PcKey::home}, {'F', PcKey::end},  {'P', PcKey::f1},    {'Q', PcKey::f2},
    {'R', PcKey::f3},   {'S', PcKey::f4},
};

// The ANSI-BBS terminals' own CSI letters (SyncTERM, NetRunner, the DOS
// terminals): End, PgUp, PgDn, and Insert as ESC [ @.
constexpr LetterKey ansiBbsKeys[] = {
    {'K', PcKey::end}, {'V', PcKey::pageUp}, {'U', PcKey::pageDown}, {'@', PcKey::insert},
};

// The Linux console's ESC [ [ A..E.
constexpr PcKey linuxFunctionKeys[] = {PcKey::f1, PcKey::f2, PcKey::f3, PcKey::f4, PcKey::f5};

// SS3 forms of the application keypad: the character the key bears.
constexpr char keypadChars[] = "*+,-./0123456789";   // SS3 j .. y

void emit(KeyDecoder& d, uint8_t byte) {
    d.keys.push_back(static_cast<char>(byte));
}

void emitExtended(KeyDecoder& d, uint8_t scan) {
    emit(d, 0);
    emit(d, scan);
}

void emitKey(KeyDecoder& d, PcKey key, uint8_t mods) {
    const PcKeyScans s = scansOf(key);
    uint8_t scan = s.plain;
    if ((mods & (modAlt | modMeta)) && s.alt) scan = s.alt;
    else if ((mods & modCtrl) && s.ctrl) scan = s.ctrl;
    else if ((mods & modShift) && s.shift) scan = s.shift;
    emitExtended(d, scan);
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
    if (d.paramCount == 0) {
        for (const LetterKey& k : ansiBbsKeys) {
            if (k.final == final) {
                emitKey(d, k.key, 0);
                return;
            }
        }
    }
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        dispatchTilde(d, static_cast<char>(final));
        return;
    }
    if (final == 'Z') {
        emitExtended(d, scanShiftTab);
        return;
    }
    // A first parameter above 1 is no key: ESC [ 24 ; 80 R is a cursor report.
    if (param(d, 0) > 1) return;
    if (final == 'R' && d.cursorReports && d.paramCount >= 2) return;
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
    if (final == 'M') emit(d, enterKey);                                 // keypad Enter
    else if (final == 'X') emit(d, '=');
    else if (final >= 'j' && final <= 'y') emit(d, static_cast<uint8_t>(keypadChars[final - 'j']));
}

void feedGround(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    if (byte == escapeKey) {
        beginSequence(d, KeyDecoder::State::escape, nowMs);
    } else if (byte == deleteKey) {
        emit(d, backspaceKey);       // the terminal's Backspace is the PC's 8
    } else if (byte == 0) {
        // A lone 0 would stand as an extended key's first byte and take the
        // next key as its scan code.
        emitExtended(d, scanCtrlAt);
    } else if (!d.cp437Input && (byte >= 0x80 || d.utf8.needed != 0)) {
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
        emitExtended(d, scanShiftTab);
    } else if (byte >= 'a' && byte <= 'z') {
        toGround(d);
        emitExtended(d, altLetterScans[byte - 'a']);
    } else if (byte >= 'A' && byte <= 'Z') {
        toGround(d);
        emitExtended(d, altLetterScans[byte - 'A']);
    } else if (byte >= '1' && byte <= '9') {
        toGround(d);
        emitExtended(d, static_cast<uint8_t>(scanAlt1 + (byte - '1')));
    } else if (byte == '0') {
        toGround(d);
        emitExtended(d, scanAlt0);
    } else {
        // No Alt form on the PC: the Escape and the key both stand.
        toGround(d);
        emit(d, escapeKey);
        feedGround(d, byte, nowMs);
    }
}

// A number stops growing at tooLargeParam, larger than any a key uses, so
// a long run of digits never wraps round to one.
constexpr uint16_t tooLargeParam = 10000;

void addDigit(KeyDecoder& d, uint8_t byte) {
    if (d.paramCount == 0) d.paramCount = 1;
    uint16_t& p = d.params[d.paramCount - 1];
    const unsigned grown = p * 10u + static_cast<unsigned>(byte - '0');
    p = static_cast<uint16_t>(grown < tooLargeParam ? grown : tooLargeParam);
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
        emitExtended(d, scanAlt('o'));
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

void keyDecoderFeed(KeyDecoder& d, uint8_t byte, uint64_t nowMs) {
    // A held sequence whose pause ran out before this byte came stands or
    // goes first, however late its reader looks (a chat's wait is not timed
    // by the caller's Escape): the byte never joins it.
    if (d.state != KeyDecoder::State::ground) keyDecoderSettle(d, nowMs);
    switch (d.state) {
    case KeyDecoder::State::ground: feedGround(d, byte, nowMs); break;
    case KeyDecoder::State::escape: feedEscape(d, byte, nowMs); break;
    case KeyDecoder::State::csi:
        if (byte == escapeKey) beginSequence(d, KeyDecoder::State::escape, nowMs);
        else feedCsi(d, byte, nowMs);
        break;
    case KeyDecoder::State::ss3:
        if (byte == escapeKey && d.paramCount == 0) {
            emitExtended(d, scanAlt('o'));
            beginSequence(d, KeyDecoder::State::escape, nowMs);
        } else if (byte == escapeKey) {
            beginSequence(d, KeyDecoder::State::escape, nowMs);
        } else {
            feedSs3(d, byte, nowMs);
        }
        break;
    case KeyDecoder::State::linuxFunction:
        if (byte == escapeKey) beginSequence(d, KeyDecoder::State::escape, nowMs);
        else feedLinuxFunction(d, byte);
        break;
    }
}

void keyDecoderFeed(KeyDecoder& decoder, const std::string& bytes, uint64_t nowMs) {
    for (char c : bytes) keyDecoderFeed(decoder, static_cast<uint8_t>(c), nowMs);
}

void keyDecoderSettle(KeyDecoder& d, uint64_t nowMs) {
    if (d.state == KeyDecoder::State::ground) return;
    if (nowMs - d.lastByteMs < pauseFor(d)) return;
    if (d.state == KeyDecoder::State::escape) emit(d, escapeKey);
    else if (d.state == KeyDecoder::State::ss3 && d.paramCount == 0) emitExtended(d, scanAlt('o'));
    toGround(d);
}

int keyDecoderMsUntilSettled(const KeyDecoder& d, uint64_t nowMs) {
    if (d.state == KeyDecoder::State::ground) return -1;
    uint64_t elapsed = nowMs - d.lastByteMs;
    uint32_t pause = pauseFor(d);
    return elapsed >= pause ? 0 : static_cast<int>(pause - elapsed);
}

bool keyDecoderHasKey(const KeyDecoder& decoder) {
    return decoder.keysTaken < decoder.keys.size();
}

// Taking a key moves past it; the bytes taken are dropped once they are
// all or most of what is held, so a large paste (a viewer's frame) costs
// its length, not its square, and a terminal that keeps sending while keys
// wait holds no more than twice what waits.
constexpr size_t keysKeptTaken = 4096;

uint8_t keyDecoderTake(KeyDecoder& decoder) {
    if (!keyDecoderHasKey(decoder)) return 0;
    const auto key = static_cast<uint8_t>(decoder.keys[decoder.keysTaken++]);
    const size_t taken = decoder.keysTaken;
    if (taken == decoder.keys.size() || (taken > keysKeptTaken && taken * 2 > decoder.keys.size())) {
        decoder.keys.erase(0, taken);
        decoder.keysTaken = 0;
    }
    return key;
}
