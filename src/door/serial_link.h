// The caller's line: one set of operations, dispatched through one table of
// the drivers' operations to the one CONFIG names; a node without a port does
// nothing.
#pragma once
#include <string>
void checkFossilDriver();
void openLink();
void closeLink();
void drainLink();
bool charReady();
char readChar();
void sendText(const std::string& text);
void sendLine(const std::string& text);
bool carrierPresent();
bool ringDetected();
void hangUp();
