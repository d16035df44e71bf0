// Shared set-up of the output tests: a fresh door on a 25-row screen, an
// ANSI caller in a local session, the status line off.
#pragma once

#include <string>

#include "output/translate.h"

void freshOutputDoor();
// Writes a prompt text into the string table (allocating it when needed).
void setStringEntry(int index, const std::string& text);
// The three pieces joined, for checks that do not care where they split.
std::string joined(const Pieces& pieces);
// Feeds a text to the local ANSI interpreter.
void feed(const std::string& bytes);
