// The local ANSI interpreter: renders the caller's stream in the door's
// window of the text screen.
#pragma once

#include <cstdint>
#include <string>

void resetAnsiState();
void localPutChar(uint8_t c);
void localWriteChar(uint8_t c);
void localWriteText(const std::string& text);
// One byte of a text from the BBS's data: shown as its glyph in the current
// colours, whatever it is; a control never acts.
void localWriteGlyph(uint8_t c);
void clearLocalWindow();
int16_t nextAnsiParam(uint8_t finalChar);
// The plain text output (no ESC interpretation): BEL, BS, CR and LF act.
void localPlainWrite(const std::string& text);
