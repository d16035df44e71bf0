/*
 * Reads the text screen model back as strings and single values that a test can compare. Rows and
 * columns count from 1, and attrAt and charAt need a position inside the model, since they index
 * its cells directly. dumpScreen builds on rowText, so a row of blanks counts as empty and is left
 * out.
 */
#include "testing/screen_helpers.h"

std::string rowText(int row) {
    std::string text = screenRowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string cellText(int row, int col, int length) {
    std::string text = screenRowText(row);
    if (col < 1 || col > static_cast<int>(text.size())) return std::string();
    // The piece stops at the row's end: column 78, length 10 on an 80-character row gives 3
    // characters.
    return text.substr(static_cast<size_t>(col - 1), static_cast<size_t>(length));
}

uint8_t attrAt(int row, int col) { return textScreen().cells[row - 1][col - 1].attr; }

char charAt(int row, int col) { return static_cast<char>(textScreen().cells[row - 1][col - 1].ch); }

std::string cursorText() { return std::to_string(windowX()) + "," + std::to_string(windowY()); }

std::string dumpScreen() {
    std::string dump;
    const TextScreen& s = textScreen();
    for (int row = 1; row <= s.rows; ++row) {
        std::string text = rowText(row);
        if (text.empty()) continue;
        dump += (row < 10 ? " " : "") + std::to_string(row) + "|" + text + "\n";
    }
    dump += "cursor " + std::to_string(s.cursorCol) + "," + std::to_string(s.cursorRow) + " window " +
            std::to_string(s.winLeft) + "," + std::to_string(s.winTop) + "-" + std::to_string(s.winRight) + "," +
            std::to_string(s.winBottom) + "\n";
    return dump;
}

void freshScreen(int rows) {
    resetTextScreen();
    textMode3(rows);
}
