#pragma once
#include <cstdint>
#include <string>
// One pass of getKey's loop: the key it will return and whether it is done.
struct KeyPass {
    uint8_t key = 0;
    bool done = true;
};
// An arrow key's scan code raises its flag, whichever side pressed it; any
// other scan code does nothing.
void raiseArrow(uint8_t scanCode);
// The sysop-key dispatch inside getKey for a local extended key.
void dispatchSysopKey(uint8_t scanCode, KeyPass& pass);
// The chat's key read: the next key of either side (the caller's first),
// a local extended key acted on as the chat's sysop keys say.
uint8_t chatKey();
// The same for the sysop's key alone, read from the keyboard while a
// caller key waits too (a key waits there: sessionPoll said so).
uint8_t chatKeyFromKeyboard();
void viewLocalFile();
void saveScreen();
void restoreScreen();
void printLocal(const std::string& text);
void switchScreenRows();
// F10: the status line on or off, the cursor kept on its screen row.
void toggleStatusLine();
