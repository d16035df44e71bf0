// The PC text screen as a model of cells, with the video BIOS window
// facility. Every write is kept inside the screen, whatever the window and
// cursor fields hold: the record is public, so nothing here trusts it.
#include "pc/text_screen.h"

#include <algorithm>
#include <cstring>

namespace {

TextScreen screen;
int consoleHeight = standardScreenRows;

// The rows, window and cursor brought back inside the screen; a cheap check
// on the path of every write.
void keepInside(TextScreen& s) {
    if (s.rows < 1 || s.rows > maxScreenRows) s.rows = std::clamp(s.rows, 1, maxScreenRows);
    if (s.winLeft < 1 || s.winRight > screenColumns || s.winLeft > s.winRight || s.winTop < 1 ||
        s.winBottom > s.rows || s.winTop > s.winBottom) {
        s.winLeft = std::clamp(s.winLeft, 1, screenColumns);
        s.winRight = std::clamp(s.winRight, 1, screenColumns);
        s.winTop = std::clamp(s.winTop, 1, s.rows);
        s.winBottom = std::clamp(s.winBottom, 1, s.rows);
        if (s.winLeft > s.winRight || s.winTop > s.winBottom) {
            s.winLeft = 1;
            s.winTop = 1;
            s.winRight = screenColumns;
            s.winBottom = s.rows;
        }
    }
    if (s.cursorCol < s.winLeft || s.cursorCol > s.winRight)
        s.cursorCol = std::clamp(s.cursorCol, s.winLeft, s.winRight);
    if (s.cursorRow < s.winTop || s.cursorRow > s.winBottom)
        s.cursorRow = std::clamp(s.cursorRow, s.winTop, s.winBottom);
}

std::string trimmedRow(const TextScreen& s, int row) {
    const Cell* cells = s.cells[row - 1];
    int end = screenColumns;
    while (end > 0 && (cells[end - 1].ch == ' ' || cells[end - 1].ch == 0)) --end;
    std::string text(static_cast<size_t>(end), ' ');
    for (int i = 0; i < end; ++i) text[static_cast<size_t>(i)] = static_cast<char>(cells[i].ch);
    return text;
}

// The log keeps the most recent lines only: a session that goes on long
// after a reset must not grow it without end.
constexpr size_t resetLogLimit = 16 * 1024;

// A row left by wrapping goes on in the next one: the log keeps it whole and
// without a line end, so a long closing line stays one line in the BBS's log.
void logLine(TextScreen& s, bool wrapped) {
    if (wrapped) {
        const Cell* cells = s.cells[s.cursorRow - 1];
        for (int i = 0; i < screenColumns; ++i) s.resetLog += static_cast<char>(cells[i].ch == 0 ? ' ' : cells[i].ch);
    } else {
        s.resetLog += trimmedRow(s, s.cursorRow);
        s.resetLog += '\n';
    }
    s.rowTouched = false;
    if (s.resetLog.size() > resetLogLimit) {
        size_t cut = s.resetLog.find('\n', s.resetLog.size() - resetLogLimit);
        s.resetLog.erase(0, cut == std::string::npos ? s.resetLog.size() : cut + 1);
    }
}

void scrollWindowUp(TextScreen& s) {
    const size_t width = static_cast<size_t>(s.winRight - s.winLeft + 1);
    for (int row = s.winTop; row < s.winBottom; ++row) {
        std::memcpy(&s.cells[row - 1][s.winLeft - 1], &s.cells[row][s.winLeft - 1], width * sizeof(Cell));
    }
    Cell blank{' ', s.attr};
    std::fill_n(&s.cells[s.winBottom - 1][s.winLeft - 1], width, blank);
}

void lineFeed(TextScreen& s, bool wrapped = false) {
    if (s.logging) logLine(s, wrapped);
    if (s.cursorRow < s.winBottom) {
        ++s.cursorRow;
    } else {
        scrollWindowUp(s);
    }
}

// The cell at the cursor gets the glyph, the cursor the next column (the
// next row at the window's right edge, scrolling at its bottom).
void putGlyph(TextScreen& s, uint8_t c) {
    s.cells[s.cursorRow - 1][s.cursorCol - 1] = Cell{c, s.attr};
    s.rowTouched = true;
    if (++s.cursorCol > s.winRight) {
        s.cursorCol = s.winLeft;
        lineFeed(s, true);
    }
}

}  // namespace

TextScreen& textScreen() { return screen; }

void resetTextScreen() {
    screen = TextScreen{};
    consoleHeight = standardScreenRows;
}

void textMode3(int rows) {
    TextScreen& s = screen;
    s.rows = std::clamp(rows, 1, maxScreenRows);
    for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), Cell{' ', 7});
    s.winLeft = 1;
    s.winTop = 1;
    s.winRight = screenColumns;
    s.winBottom = s.rows;
    s.cursorCol = 1;
    s.cursorRow = 1;
    s.attr = 7;
    s.cursorShape = CursorShape::normal;
    s.blinkEnabled = true;
    ++s.textModeResets;
    ++s.changes;
    if (s.logSinceReset) s.logging = true;
    s.rowTouched = false;
}

int screenHeight() { return consoleHeight; }

void setScreenHeight(int rows) { consoleHeight = std::clamp(rows, 1, maxScreenRows); }

void setWindow(int left, int top, int right, int bottom) {
    TextScreen& s = screen;
    if (left < 1 || right > screenColumns || left > right) return;
    if (top < 1 || bottom > s.rows || top > bottom) return;
    s.winLeft = left;
    s.winTop = top;
    s.winRight = right;
    s.winBottom = bottom;
    s.cursorCol = left;
    s.cursorRow = top;
    ++s.changes;
}

void gotoWindowXY(int col, int row) {
    TextScreen& s = screen;
    keepInside(s);
    if (col < 1 || row < 1 || col > s.winRight - s.winLeft + 1 || row > s.winBottom - s.winTop + 1) return;
    s.cursorCol = s.winLeft + col - 1;
    s.cursorRow = s.winTop + row - 1;
    ++s.changes;
}

int windowX() { return screen.cursorCol - screen.winLeft + 1; }
int windowY() { return screen.cursorRow - screen.winTop + 1; }
int windowWidth() { return screen.winRight - screen.winLeft + 1; }
int windowHeight() { return screen.winBottom - screen.winTop + 1; }

void screenWriteChar(uint8_t c) {
    TextScreen& s = screen;
    keepInside(s);
    ++s.changes;
    switch (c) {
    case 7:
        ++s.bells;
        return;
    case 8:
        if (s.cursorCol > s.winLeft) --s.cursorCol;
        return;
    case 10:
        lineFeed(s);
        return;
    case 13:
        s.cursorCol = s.winLeft;
        return;
    default:
        putGlyph(s, c);
        return;
    }
}

void screenWriteGlyph(uint8_t c) {
    TextScreen& s = screen;
    keepInside(s);
    ++s.changes;
    putGlyph(s, c);
}

void screenWriteText(const std::string& text) {
    for (char ch : text) screenWriteChar(static_cast<uint8_t>(ch));
}

void clearWindow() {
    TextScreen& s = screen;
    keepInside(s);
    const size_t width = static_cast<size_t>(s.winRight - s.winLeft + 1);
    Cell blank{' ', s.attr};
    for (int row = s.winTop; row <= s.winBottom; ++row) std::fill_n(&s.cells[row - 1][s.winLeft - 1], width, blank);
    s.cursorCol = s.winLeft;
    s.cursorRow = s.winTop;
    s.rowTouched = false;
    ++s.changes;
}

void clearToEndOfLine() {
    TextScreen& s = screen;
    keepInside(s);
    Cell blank{' ', s.attr};
    std::fill_n(&s.cells[s.cursorRow - 1][s.cursorCol - 1], static_cast<size_t>(s.winRight - s.cursorCol + 1), blank);
    ++s.changes;
}

void setTextColour(int colour) {
    // As the BIOS-era runtime does it: 16 and up means blinking, and a value
    // under 16 turns blink off again.
    uint8_t value = static_cast<uint8_t>(colour & 0xFF);
    if (value > 15) value = static_cast<uint8_t>((value & 0x0F) | 0x80);
    screen.attr = static_cast<uint8_t>((screen.attr & 0x70) | value);
}

void setTextBackground(int colour) {
    screen.attr = static_cast<uint8_t>((screen.attr & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t textAttribute() { return screen.attr; }
void setTextAttribute(uint8_t attr) { screen.attr = attr; }

void setCursorShape(CursorShape shape) {
    screen.cursorShape = shape;
    ++screen.changes;
}

void setBlinkEnabled(bool on) {
    screen.blinkEnabled = on;
    ++screen.changes;
}

void setBorderColour(uint8_t colour) { screen.border = colour; }

void writeCellAtCursor(uint8_t ch, uint8_t attr) {
    TextScreen& s = screen;
    keepInside(s);
    s.cells[s.cursorRow - 1][s.cursorCol - 1] = Cell{ch, attr};
    s.rowTouched = true;
    ++s.changes;
}

void readScreenRow(int row, Cell* out) {
    if (row < 1 || row > screen.rows || row > maxScreenRows) {
        std::fill_n(out, screenColumns, Cell{' ', 7});
        return;
    }
    std::copy_n(screen.cells[row - 1], screenColumns, out);
}

void writeScreenRow(int row, const Cell* in) {
    if (row < 1 || row > screen.rows || row > maxScreenRows) return;
    std::copy_n(in, screenColumns, screen.cells[row - 1]);
    ++screen.changes;
}

std::string screenRowText(int row) {
    std::string text(screenColumns, ' ');
    if (row < 1 || row > screen.rows || row > maxScreenRows) return text;
    for (int i = 0; i < screenColumns; ++i) text[static_cast<size_t>(i)] = static_cast<char>(screen.cells[row - 1][i].ch);
    return text;
}

void setResetLogging(bool on) {
    screen.logSinceReset = on;
    if (!on) {
        screen.logging = false;
        screen.resetLog.clear();
    }
}

std::string takeResetLog(bool includeOpenRow) {
    TextScreen& s = screen;
    if (includeOpenRow && s.logging && s.rowTouched) {
        keepInside(s);
        logLine(s, false);
    }
    std::string log;
    log.swap(s.resetLog);
    return log;
}
