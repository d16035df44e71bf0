// The demo board's conference files: CONFCFG.<node>, a CONFDATA.<node> in
// each conference's directory and the caller's access-group .NFO file.
#pragma once

#include "demo_board.h"

void writeDemoConferences(const DemoBoard& board);
