/*
 * Looks up a conference by its number in the BBS's conference files.
 */
#pragma once
#include <cstdint>
#include <string>
int16_t confPosition(uint8_t conference);
std::string confName(uint8_t conference);
std::string confDirectory(uint8_t conference);
uint8_t confLastDir(uint8_t conference);
