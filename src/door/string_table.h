#pragma once
#include <string>
// Allocates the four blocks (exit 203 on failure), cleared.
void allocateStringTable();
void releaseStringTable();
// STRS<language>.<node>: 0 when all 200 entries were read, 1 when fewer
// (but the 150 required) were, else the open's DOS error.
int loadStringTable();
// The system directory and STRS<language>.<node>.
std::string stringTableFileName();
std::string stringEntry(int index);
