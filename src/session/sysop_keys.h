#pragma once
#include <cstdint>
#include <string>
// One pass of getKey's loop: the key it will return and whether it is done.
struct KeyPass {
    uint8_t key = 0;
    bool done = true;
};
// The sysop-key dispatch inside getKey for a local extended key.
void dispatchSysopKey(uint8_t scanCode, KeyPass& pass);
uint8_t chatKey();
void viewLocalFile();
void saveScreen();
void restoreScreen();
void printLocal(const std::string& text);
void switchScreenRows();
// F10: the status line on or off, the cursor kept on its screen row.
void toggleStatusLine();
