// The caller's line: one set of operations, dispatched through one table of
// the drivers' operations to the one CONFIG names; a node without a port does
// nothing.
#pragma once
#include <string>
#include "line/line.h"
#include "line/line.h"
void checkFossilDriver();
void openLink();
// A FOSSIL node whose speed the line byte cannot express (57600, 115200):
// openLink leaves the line at the speed it already has.
bool linkKeepsItsSpeed();
void closeLink();
void drainLink();
bool charReady();
char readChar();
void sendText(const std::string& text);
// The charset of the caller's line, as it stands now; CP437 without a line.
LineCharset callerCharset();
// Appends a text from the BBS's data as the caller's line is to receive it:
// its control bytes never act on the caller's terminal. A CP437 line gets
// "?" for each, a UTF-8 line a glyph mark, which its filter shows as the
// PC's glyph; every other byte stands as it is.
void appendDataForCaller(std::string& out, const char* data, size_t length);
// The charset of the caller's line, as it stands now; CP437 without a line.
LineCharset callerCharset();
// Appends a text from the BBS's data as the caller's line is to receive it:
// its control bytes never act on the caller's terminal. A CP437 line gets
// "?" for each, a UTF-8 line a glyph mark, which its filter shows as the
// PC's glyph; every other byte stands as it is.
void appendDataForCaller(std::string& out, const char* data, size_t length);
void sendLine(const std::string& text);
bool carrierPresent();
bool ringDetected();
void hangUp();
