// The colour code "@X" bf and the clear-screen code "@CLS@": tables from the
// PC's colour digits to the parts of one SGR sequence.
#include "output/colour_codes.h"

#include "door/state.h"
#include "pc/text_screen.h"

namespace {

// Background digit, upper-cased: 0-7 the colour, 8-F the colour blinking.
constexpr const char* backgroundPart[16] = {
    ";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47",
    ";40;5", ";44;5", ";42;5", ";46;5", ";41;5", ";45;5", ";43;5", ";47;5",
};
constexpr const char* backgroundOther = ";47";

// Foreground digit as written: 0-7 reset and colour, 8-F bold and colour.
constexpr const char* foregroundPart[16] = {
    "[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35", "[0;33", "[0;37",
    "[1;30", "[1;34", "[1;32", "[1;36", "[1;31", "[1;35", "[1;33", "[1;37",
};
constexpr const char* foregroundOther = "[1;30";

// ANSI-BBS terminals home the cursor on ESC [2J; the VT100 and xterm family
// leave it where it was, so the clear is followed by ESC [H for them.
constexpr char ansiClear[] = "\x1b[2J\x1b[H";
constexpr char hexDigits[] = "0123456789ABCDEF";

// 0-9 and A-F (upper case only); -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool ansiEmulation() {
    const std::string& e = dropFile.emulation;
    return e.size() == 3 && upperChar(e[0]) == 'A' && upperChar(e[1]) == 'N' && upperChar(e[2]) == 'S';
}

std::string colourSequence(char background, char foreground) {
    const int b = hexDigit(upperChar(background));
    const int f = hexDigit(foreground);
    std::string item;
    item += '\x1b';
    item += f < 0 ? foregroundOther : foregroundPart[f];
    item += b < 0 ? backgroundOther : backgroundPart[b];
    item += 'm';
    return item;
}

void translateColourCode(TranslateState& state) {
    const std::string& text = *state.text;
    const size_t p = state.position;   // the "@"
    state.position = p + 4;
    if (!ansiEmulation()) return;
    // Digits cut off by the end of the text count as "any other character".
    const char background = p + 2 <= text.size() ? text[p + 1] : '\0';
    const char foreground = p + 3 <= text.size() ? text[p + 2] : '\0';
    state.colour = colourSequence(background, foreground);
    appendSequence(state, state.colour, ItemKind::colour);
}

// The colour the screen shows text in now: the latest colour code of the
// text being translated, else the local screen's current attribute (which
// the caller's terminal was last given), as the colour code that sets it.
std::string currentColourSequence(const TranslateState& state) {
    if (!state.colour.empty()) return state.colour;
    const uint8_t attribute = textAttribute();
    return colourSequence(hexDigits[attribute >> 4], hexDigits[attribute & 0x0F]);
}

// A clear paints the screen in the current colour: a terminal whose own
// background is not black keeps no margin of it.
void translateClearScreen(TranslateState& state) {
    std::string clear = "\f";
    if (ansiEmulation()) {
        // A colour code just before the clear has set it already.
        const std::string& piece = state.pieces.piece[state.current];
        const bool coloured = !state.colour.empty() && piece.ends_with(state.colour);
        clear = (coloured ? std::string() : currentColourSequence(state)) + ansiClear;
    }
    appendSequence(state, clear, ItemKind::plain);
    session.lineCount = 1;
    state.position += 5;
}
