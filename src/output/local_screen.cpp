// The local ANSI interpreter: collects escape sequences one character at a
// time, carries out the ones it knows and shows everything else as text.
#include "output/local_screen.h"

#include "door/state.h"
#include "keys/key_names.h"
#include "output/output_hooks.h"
#include "pc/text_screen.h"

namespace {

constexpr size_t pendingLimit = 50;
// Last digit of an SGR colour to the PC colour number.
constexpr int16_t sgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Writes out the open sequence (and one more character) as text.
void flushPending(int extra) {
    std::string text;
    text.swap(ansi.ansiPending);
    if (extra >= 0) text += static_cast<char>(extra);
    localWriteText(text);
}

void resetColours() {
    ansi.ansiFg = 7;
    ansi.ansiBg = 0;
    ansi.ansiBold = 0;
    ansi.ansiBlink = 0;
    ansi.ansiReverse = 0;
}

int16_t countOrOne(uint8_t finalChar) {
    int16_t n = nextAnsiParam(finalChar);
    return n == -1 ? 1 : n;
}

// ESC [ n A: up, stopping at row 1.
void cursorUp() {
    int n = countOrOne('A'), row = windowY();
    gotoWindowXY(windowX(), row - n < 1 ? 1 : row - n);
}

// ESC [ n B: down, stopping at the screen's last row (a row below the
// window is ignored by the window facility).
void cursorDown() {
    int n = countOrOne('B'), row = windowY();
    gotoWindowXY(windowX(), row + n > session.screenRows ? session.screenRows : row + n);
}

// ESC [ n C: right, stopping at the last column.
void cursorRight() {
    int n = countOrOne('C'), col = windowX();
    gotoWindowXY(col + n > screenColumns ? screenColumns : col + n, windowY());
}

// ESC [ n D: left, stopping at column 1.
void cursorBack() {
    int n = countOrOne('D'), col = windowX();
    gotoWindowXY(col - n < 1 ? 1 : col - n, windowY());
}

// ESC [ row ; col H (and f): a position on the caller's page.
void cursorPosition(uint8_t finalChar) {
    int row = nextAnsiParam(finalChar);
    int col = nextAnsiParam(finalChar);
    if (row < 1) row = 1;
    if (col < 1) col = 1;
    if (col > screenColumns || row > dropFile.pageLength) return;
    gotoWindowXY(col, row);
}

// ESC [ 0 J and ESC [ 1 J: clear below or above the cursor through a
// temporary window; the window is then left at the caller's page.
void clearPart(int firstRow, int lastRow, int col, int row) {
    setWindow(1, firstRow, screenColumns, lastRow);
    setTextBackground(0);
    clearLocalWindow();
    setWindow(1, 1, screenColumns, dropFile.pageLength);
    gotoWindowXY(col, row);
}

// ESC [ n J: 2 the whole window, 0 below the cursor, 1 above it.
void eraseDisplay() {
    const int n = nextAnsiParam('J');
    const int col = windowX(), row = windowY();
    if (n == 2) {
        setTextBackground(0);
        clearLocalWindow();
    } else if (n == 0) {
        clearPart(row, dropFile.pageLength, col, row);
    } else if (n == 1) {
        clearPart(1, row, col, row);
    }
}

// ESC [ K: clear to the end of the line in black.
void eraseLine() {
    setTextBackground(0);
    clearToEndOfLine();
}

void applySgr(int p) {
    if (p == 0) {
        resetColours();
        return;
    }
    if (p == 1) ansi.ansiBold = 1;
    if (p == 5) ansi.ansiBlink = 1;
    if (p == 7) ansi.ansiReverse = 1;
    if (p >= 30 && p <= 37) ansi.ansiFg = sgrColour[p - 30];
    if (p >= 40 && p <= 47) ansi.ansiBg = sgrColour[p - 40];
    if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) ansi.ansiAttrChanged = 1;
}

// ESC [ ... m: graphic rendition; no parameters at all means reset.
void selectRendition() {
    if (ansi.ansiPending.size() == 2) resetColours();
    for (int p = nextAnsiParam('m'); p != -1; p = nextAnsiParam('m')) applySgr(p);
}

// ESC [ s and ESC [ u: one saved cursor position, used once.
void saveCursor() {
    ansi.savedCursorRow = static_cast<int16_t>(windowY());
    ansi.savedCursorCol = static_cast<int16_t>(windowX());
}

void restoreCursor() {
    if (ansi.savedCursorRow >= 0) gotoWindowXY(ansi.savedCursorCol, ansi.savedCursorRow);
    ansi.savedCursorRow = -1;
    ansi.savedCursorCol = -1;
}

// Performs a final letter; false when the letter is no command.
bool performCommand(uint8_t c) {
    switch (c) {
    case 'A': cursorUp(); return true;
    case 'B': cursorDown(); return true;
    case 'C': cursorRight(); return true;
    case 'D': cursorBack(); return true;
    case 'H':
    case 'f': cursorPosition(c); return true;
    case 'J': eraseDisplay(); return true;
    case 'K': eraseLine(); return true;
    case 'm': selectRendition(); return true;
    case 's': saveCursor(); return true;
    case 'u': restoreCursor(); return true;
    default: return false;
    }
}

void applyAttributeFlags() {
    if (ansi.ansiBold) ansi.ansiFg = static_cast<int16_t>(ansi.ansiFg | 8);
    if (ansi.ansiBlink) ansi.ansiFg = static_cast<int16_t>(ansi.ansiFg | 16);
    if (ansi.ansiReverse) {
        // The background takes the low byte of the old foreground.
        const int16_t fg = ansi.ansiFg;
        ansi.ansiFg = ansi.ansiBg;
        ansi.ansiBg = static_cast<int16_t>(fg & 0xFF);
    }
    ansi.ansiAttrChanged = 0;
}

// Backspace: blank the cell left of the cursor, at column 1 the last cell
// of the row above.
void backspace() {
    const int col = windowX(), row = windowY();
    if (col > 1) {
        screenWriteChar(backspaceKey);
        screenWriteChar(' ');
        screenWriteChar(backspaceKey);
    } else if (row > 1) {
        gotoWindowXY(screenColumns, row - 1);
        screenWriteChar(' ');
        gotoWindowXY(screenColumns, row - 1);
    }
}

// Tab: to the next multiple of 8; from column 72 on, a new line.
void tab() {
    int col = windowX();
    if (col < screenColumns) col = (col / 8 + 1) * 8;
    if (col >= screenColumns) col = 1;
    gotoWindowXY(col, windowY());
    if (col == 1) {
        screenWriteChar(enterKey);
        screenWriteChar(lineFeedKey);
    }
}

}  // namespace

void resetAnsiState() { ansi = AnsiState{}; }

void localPutChar(uint8_t c) {
    std::string& pending = ansi.ansiPending;
    if (c != escapeKey && pending.empty()) {
        localWriteChar(c);
        return;
    }
    if (c == escapeKey) {
        // A second ESC closes the open sequence as text; it opens nothing.
        if (!pending.empty()) {
            flushPending(escapeKey);
        } else {
            pending.assign(1, static_cast<char>(escapeKey));
        }
        return;
    }
    if (pending.size() == 1) {
        if (c == '[') {
            pending += '[';
        } else {
            flushPending(c);
        }
        return;
    }
    if (c == '[') {
        flushPending(c);
        return;
    }
    if (isDigit(c) || c == ';') {
        pending += static_cast<char>(c);
        if (pending.size() > pendingLimit) flushPending(-1);
        return;
    }
    if (performCommand(c)) {
        pending.clear();
        return;
    }
    flushPending(c);
}

int16_t nextAnsiParam(uint8_t finalChar) {
    std::string& p = ansi.ansiPending;
    bool anyDigit = false;
    for (size_t i = 2; i < p.size() && !anyDigit; ++i) anyDigit = isDigit(static_cast<uint8_t>(p[i]));
    if (!anyDigit) return -1;
    // An empty parameter counts as 0.
    if (p[2] == ';') {
        p.erase(2, 1);
        return 0;
    }
    size_t digits = 0;
    while (digits < 3 && 2 + digits < p.size() && isDigit(static_cast<uint8_t>(p[2 + digits]))) ++digits;
    if (digits == 3) {
        // Three or more digits: no terminal sends that; show it as text.
        flushPending(finalChar);
        return -1;
    }
    int16_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = static_cast<int16_t>(value * 10 + (p[2 + i] - '0'));
    p.erase(2, digits);
    if (p.size() > 2 && p[2] == ';') p.erase(2, 1);
    return value;
}

void localWriteChar(uint8_t c) {
    if (ansi.ansiAttrChanged) applyAttributeFlags();
    setTextColour(ansi.ansiFg);
    setTextBackground(ansi.ansiBg);
    switch (c) {
    case bellKey:   // the local screen makes no sound
        return;
    case backspaceKey:
        backspace();
        return;
    case tabKey:
        tab();
        return;
    case lineFeedKey:
        setTextBackground(0);   // the row scrolled in is black
        screenWriteChar(lineFeedKey);
        return;
    case verticalTabKey:
        gotoWindowXY(1, 1);
        return;
    case formFeedKey:
        setTextBackground(0);
        clearLocalWindow();
        return;
    case enterKey:
        setTextBackground(0);
        screenWriteChar(enterKey);
        return;
    default:
        screenWriteChar(c);
        return;
    }
}

void localWriteGlyph(uint8_t c) {
    // An open sequence ends here as text, as the next text character would
    // end it.
    if (!ansi.ansiPending.empty()) flushPending(-1);
    if (ansi.ansiAttrChanged) applyAttributeFlags();
    setTextColour(ansi.ansiFg);
    setTextBackground(ansi.ansiBg);
    screenWriteGlyph(c);
}

void localWriteText(const std::string& text) {
    for (char ch : text) localWriteChar(static_cast<uint8_t>(ch));
}

void localPlainWrite(const std::string& text) { screenWriteText(text); }

void clearLocalWindow() {
    if (dropFile.statusLineOn) {
        clearWindow();
        setWindow(1, 3, screenColumns, session.screenRows);
        if (outputHooks.drawStatusLine) outputHooks.drawStatusLine();
    } else {
        setWindow(1, 1, screenColumns, session.screenRows);
        clearWindow();
    }
}
