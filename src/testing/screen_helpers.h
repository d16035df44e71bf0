// Test helpers for the text screen model: row texts, attributes, a dump.
#pragma once

#include <cstdint>
#include <string>

#include "pc/text_screen.h"

// The row's characters (screen row from 1), trailing blanks cut.
std::string rowText(int row);
// Characters col to col + length - 1 of a row (from 1).
std::string cellText(int row, int col, int length);
uint8_t attrAt(int row, int col);
char charAt(int row, int col);
// Cursor in window-relative terms, "col,row".
std::string cursorText();
// Every row that holds text, numbered, for failure messages.
std::string dumpScreen();
// A fresh screen of rows rows, whole-screen window, attribute 7.
void freshScreen(int rows = 25);
