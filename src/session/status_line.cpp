#include "session/status_line.h"

void drawStatusLine() {}
void clearStatusLine() {}
void writeStatusText(uint8_t, const std::string&) {}
int32_t freeHeapKilobytes() { return 0; }
