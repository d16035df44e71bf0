#pragma once
#include "output/translate.h"
// At an "@" that is neither a clear-screen nor a colour code; state.position
// stands on the character after the "@".
void translateSubstitution(TranslateState& state);
// At a ":" followed by A, a, B or b; state.position stands on the letter.
void translateSuffix(TranslateState& state);
