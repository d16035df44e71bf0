// The local-screen services of the sysop keys: the saved screen image, the
// local file view, colour text for the sysop's eyes only, and the switch
// between 25 and 50 rows.
#include "door/state.h"
#include "door/string_table.h"
#include "output/display_files.h"
#include "output/local_screen.h"
#include "output/pipeline.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "session/prompts.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"

namespace {

constexpr uint32_t rowBytes = screenColumns * 2;
constexpr size_t printLocalLimit = 254;
constexpr size_t localNameLength = 255;

// The image size follows the first screen-size flag that is set; with none
// set nothing is copied.
uint32_t screenImageSize() {
    if (doorConfig.use25Lines != 0) return 25 * rowBytes;
    if (doorConfig.use30Lines != 0) return 30 * rowBytes;
    if (doorConfig.use34Lines != 0) return 34 * rowBytes;
    if (doorConfig.use43Lines != 0) return 43 * rowBytes;
    if (doorConfig.use50Lines != 0) return 50 * rowBytes;
    if (doorConfig.use60Lines != 0) return 60 * rowBytes;
    return 0;
}

void copyScreenToImage(uint32_t size) {
    Cell row[screenColumns];
    for (uint32_t r = 0; r < size / rowBytes; ++r) {
        readScreenRow(static_cast<int>(r + 1), row);
        for (uint32_t c = 0; c < screenColumns; ++c) {
            savedScreen.image[r * rowBytes + 2 * c] = row[c].ch;
            savedScreen.image[r * rowBytes + 2 * c + 1] = row[c].attr;
        }
    }
}

void copyImageToScreen(uint32_t size) {
    Cell row[screenColumns];
    for (uint32_t r = 0; r < size / rowBytes; ++r) {
        for (uint32_t c = 0; c < screenColumns; ++c) {
            row[c].ch = savedScreen.image[r * rowBytes + 2 * c];
            row[c].attr = savedScreen.image[r * rowBytes + 2 * c + 1];
        }
        writeScreenRow(static_cast<int>(r + 1), row);
    }
}

// A colour digit of printLocal: 0-9 and A-F in upper case only.
int colourDigit(char c, int otherwise) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return otherwise;
}

void windowFromTop(int top) { setWindow(1, top, screenColumns, session.screenRows); }

int windowTop() { return dropFile.statusLineOn != 0 ? 3 : 1; }

// After a switch to 25 rows a row beyond the new window moves up by 25;
// a row that falls below 1 leaves the cursor where it is.
int rowAfterShrink(int row) {
    const int lastKept = dropFile.statusLineOn != 0 ? standardScreenRows - 2 : standardScreenRows;
    return row <= lastKept ? row : row - standardScreenRows;
}

// The screen model takes the new height and the console is told, so it
// shows 25 or 50 rows; rows coming into use start blank.
void resizeScreen(uint8_t rows) {
    TextScreen& screen = textScreen();
    Cell blankRow[screenColumns];
    for (Cell& cell : blankRow) cell = Cell{' ', textAttribute()};
    const int oldRows = screen.rows;
    screen.rows = rows;
    for (int row = oldRows + 1; row <= rows; ++row) writeScreenRow(row, blankRow);
    session.screenRows = rows;
    setScreenHeight(rows);
}

}  // namespace

void saveScreen() {
    const uint32_t size = screenImageSize();
    copyScreenToImage(size);
    savedScreen.image[size] = static_cast<uint8_t>(windowX());
    savedScreen.image[size + 1] = static_cast<uint8_t>(windowY());
    savedScreen.size = size;
    savedScreen.held = true;
}

// The flags may have changed since the save (Alt-M), so never more than was
// saved is copied back.
void restoreScreen() {
    if (!savedScreen.held) return;
    uint32_t size = screenImageSize();
    if (size > savedScreen.size) size = savedScreen.size;
    copyImageToScreen(size);
    gotoWindowXY(savedScreen.image[savedScreen.size], savedScreen.image[savedScreen.size + 1]);
    savedScreen.held = false;
    savedScreen.size = 0;
}

void printLocal(const std::string& text) {
    size_t position = 1;
    while (position <= text.size() && position <= printLocalLimit) {
        const char c = text[position - 1];
        if (c != '@') {
            screenWriteChar(static_cast<uint8_t>(c));
            position += 1;
        } else if (text.compare(position, 4, "CLS@") == 0) {
            clearLocalWindow();
            position += 5;
        } else if (position + 3 <= text.size() && text[position] == 'X') {
            // A colour code needs both its characters; an "@X" cut short by
            // the end of the text is an ordinary "@" and stays text after it.
            const int background = colourDigit(text[position + 1], 7) & 7;
            const int foreground = colourDigit(text[position + 2], 3);
            setTextAttribute(static_cast<uint8_t>(background * 16 + foreground));
            position += 4;
        } else {
            position += 1;
        }
    }
}

void viewLocalFile() {
    printLine(stringEntry(73));
    saveScreen();
    printLocal("@X07Enter local filename to view:");
    const std::string name = keyboard().readLine(localNameLength);
    restoreScreen();
    printLine(stringEntry(74));
    session.pausing = 1;
    displayFile(name);
    pausePrompt();
}

// The video mode stays; only the part of the screen the door uses changes.
void switchScreenRows() {
    drawStatusLine();
    const int column = windowX();
    const int row = windowY();
    saveScreen();
    const bool growing = doorConfig.use25Lines != 0;
    doorConfig.use25Lines = growing ? 0 : 1;
    doorConfig.use50Lines = growing ? 1 : 0;
    clearWindow();
    resizeScreen(growing ? tallScreenRows : standardScreenRows);
    windowFromTop(windowTop());
    drawStatusLine();
    restoreScreen();
    const int newRow = growing ? row : rowAfterShrink(row);
    if (newRow >= 1) gotoWindowXY(column, newRow);
    setCursorShape(CursorShape::normal);
}
