#pragma once
#include <cstdint>
// variant 1 opens with CHATSTAR, variant 2 with CHATSTA1.
void lineChat(uint8_t variant);
