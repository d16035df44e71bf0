// The print operations: every text the door shows goes through these.
#pragma once

#include <cstdint>
#include <string>

void printText(const std::string& text);
void printLine(const std::string& text);
void printRaw(const std::string& text);
// A text from the BBS's data (a user's name): no code in it is translated
// and none of its bytes acts as a control, on the local screen or the
// caller's terminal; it keeps its width. Shown in the current colours.
void printData(const std::string& text);
void printRawLine(const std::string& text);
void showLocal(const std::string& text);
void cursorLeft(uint16_t count);
void gotoXY(uint16_t column, uint16_t row);
void eraseBack(uint8_t count);
// The pause and more prompts belong to key input, above this floor: these
// run the ones the session installed (nothing when none is).
void askPausePrompt();
void askMorePrompt();
