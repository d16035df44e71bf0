// The PC text screen: 80 columns of 25 to 60 rows of cells, each a CP437
// character and an attribute (foreground bits 0-3, background 4-6, blink 7),
// with the video BIOS window facility the door draws through. All positions
// taken and returned by the window calls are window-relative, from 1.
#pragma once

#include <cstdint>
#include <string>

constexpr int screenColumns = 80;
// The two heights the door switches between (Alt-M); CONFIG names others.
constexpr int standardScreenRows = 25;
constexpr int tallScreenRows = 50;
constexpr int maxScreenRows = 60;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
};

enum class CursorShape : uint8_t { normal, hidden, block };

struct TextScreen {
    int rows = standardScreenRows;
    Cell cells[maxScreenRows][screenColumns];
    // Window in screen coordinates, from 1.
    int winLeft = 1, winTop = 1, winRight = screenColumns, winBottom = standardScreenRows;
    // Cursor in screen coordinates, from 1.
    int cursorCol = 1, cursorRow = 1;
    uint8_t attr = 7;
    CursorShape cursorShape = CursorShape::normal;
    bool blinkEnabled = true;      // attribute bit 7 blinks (else bright background)
    uint8_t border = 0;
    uint32_t changes = 0;          // bumped on every change, for the console's refresh
    uint32_t textModeResets = 0;   // bumped by textMode3
    uint32_t bells = 0;            // bumped by every BEL written
    // The lines written since the last text-mode reset, kept only while
    // logging is on (the none console copies them to standard error).
    bool logSinceReset = false;
    bool logging = false;          // a reset has happened while logSinceReset
    bool rowTouched = false;       // the cursor row got text since its last line end
    std::string resetLog;          // finished lines, CP437, each ended by '\n'
};

TextScreen& textScreen();
// The screen back to its power-on state (tests): 25 rows, blank, attribute 7,
// no logging; the console height back to 25.
void resetTextScreen();

// Text mode 3: cleared, 25 rows (or rows), whole-screen window, attribute 7.
void textMode3(int rows = 25);
// The screen height the console can show (25 or 50); set by the console.
int screenHeight();
void setScreenHeight(int rows);

// Window facility. An invalid rectangle is ignored; a valid one moves the
// cursor to its top-left.
void setWindow(int left, int top, int right, int bottom);
void gotoWindowXY(int col, int row);    // outside the window: ignored
int windowX();
int windowY();
int windowWidth();
int windowHeight();
// Writes with wrap and scroll; CR, LF, BS act, BEL sounds; every other code
// is a glyph.
void screenWriteChar(uint8_t c);
void screenWriteText(const std::string& text);
// Writes any byte as its glyph, controls included (a text from the BBS's
// data), with wrap and scroll as a character.
void screenWriteGlyph(uint8_t c);
void clearWindow();
void clearToEndOfLine();
// Text colour: a value of 16 or more sets the low four bits and blink on.
void setTextColour(int colour);
// Background: the low three bits.
void setTextBackground(int colour);
uint8_t textAttribute();
void setTextAttribute(uint8_t attr);
void setCursorShape(CursorShape shape);
void setBlinkEnabled(bool on);
void setBorderColour(uint8_t colour);
// Writes one cell with its own attribute at the cursor, cursor not moved,
// no scrolling (video BIOS function 09h).
void writeCellAtCursor(uint8_t ch, uint8_t attr);

// Whole rows, screen row from 1 (capture, save and restore).
void readScreenRow(int row, Cell* out);
void writeScreenRow(int row, const Cell* in);
// The row's 80 characters without attributes.
std::string screenRowText(int row);

// The line log of the none console: on, every line finished after the next
// text-mode reset is kept; take returns them (and, with the open row, the
// row the cursor is on when it holds text) and empties the log.
void setResetLogging(bool on);
std::string takeResetLog(bool includeOpenRow);
