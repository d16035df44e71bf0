#include "door/conference.h"

int16_t confPosition(uint8_t conference) { return conference == 0 ? 0 : -1; }
std::string confName(uint8_t) { return {}; }
std::string confDirectory(uint8_t) { return {}; }
uint8_t confLastDir(uint8_t) { return 0; }
