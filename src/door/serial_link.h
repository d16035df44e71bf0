// The caller's line: one set of operations, dispatched through one table of
// the drivers' operations to the one CONFIG names; a node without a port does
// nothing.
#pragma once
#include <string>

#include "line/caller_terminal.h"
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
void sendLine(const std::string& text);
bool carrierPresent();
bool ringDetected();
void hangUp();
// What the caller's line knows of the caller's terminal (type, window,
// charset and how it was found); nothing for a local session.
CallerTerminal callerTerminal();
// The one answer to "does the caller get UTF-8": the charset forced on the
// port or found by the probe. Text for the caller is always CP437 inside
// the door; the line turns it into UTF-8 when this holds.
bool callerUsesUtf8();
// Asks the caller's terminal which charset it decodes, when the port
// leaves it to be found and the line leads to a terminal: the answer is
// waited for at most probeAnswerMs, in the one wait (signals, carrier and
// viewers served meanwhile); the caller's keys typed meanwhile are kept.
void findCallerCharset();
// Appends a text from the BBS's data as the caller's line is to receive it
// now (callerUsesUtf8, so a charset the probe finds mid-call counts): its
// control bytes never act on the caller's terminal. A CP437 line gets "?"
// for each, a UTF-8 line a glyph mark, which its filter shows as the PC's
// glyph; every other byte stands as it is.
void appendDataForCaller(std::string& out, const char* data, size_t length);
