#pragma once
#include <cstdint>
#include <string>
void drawStatusLine();
void clearStatusLine();
void writeStatusText(uint8_t attribute, const std::string& text);
// Free heap in kilobytes, as the status line shows it.
int32_t freeHeapKilobytes();
