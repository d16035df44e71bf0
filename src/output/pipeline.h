// The print operations: every text the door shows goes through these.
#pragma once

#include <cstdint>
#include <string>

void printText(const std::string& text);
void printLine(const std::string& text);
void printRaw(const std::string& text);
// Shown and sent like a translated text, but with no code translated.
void printVerbatim(const std::string& text);
void printRawLine(const std::string& text);
void showLocal(const std::string& text);
void cursorLeft(uint16_t count);
void gotoXY(uint16_t column, uint16_t row);
void eraseBack(uint8_t count);
void pausePrompt();
void morePrompt();
