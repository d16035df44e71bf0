#pragma once
#include <string>
#include "output/translate.h"
// True when the session's emulation is ANSI.
bool ansiEmulation();
// At an "@" whose next character is X or x: the colour code.
void translateColourCode(TranslateState& state);
// At an "@" followed by CLS@.
void translateClearScreen(TranslateState& state);
// The SGR sequence for a background and a foreground digit.
std::string colourSequence(char background, char foreground);
