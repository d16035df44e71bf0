#pragma once
#include <string>
// Allocates the four blocks (exit 203 on failure), cleared.
void allocateStringTable();
void releaseStringTable();
// STRS<language>.<node>: 0 when all 200 entries were read.
int loadStringTable();
std::string stringEntry(int index);
