#pragma once
#include <cstdint>
#include <string>
uint8_t waitForKey();
uint8_t getKey();
std::string lineInput(uint16_t maximum);
