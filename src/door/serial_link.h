// The caller's line: one set of operations, dispatched through one table of
// the drivers' operations to the one CONFIG names; a node without a port does
// nothing.
#pragma once
#include <string>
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
