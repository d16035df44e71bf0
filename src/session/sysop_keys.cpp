#include "session/sysop_keys.h"

void dispatchSysopKey(uint8_t, KeyPass& pass) { pass.key = 0; }
uint8_t chatKey() { return 0; }
void viewLocalFile() {}
void saveScreen() {}
void restoreScreen() {}
void printLocal(const std::string&) {}
void switchScreenRows() {}
