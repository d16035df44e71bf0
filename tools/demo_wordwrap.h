// The demo board's WORDWRAP.CFG: a few line-chat abbreviations.
#pragma once

#include "demo_board.h"

// Writes WORDWRAP.CFG into the system directory.
void writeDemoWordwrap(const DemoBoard& board);
