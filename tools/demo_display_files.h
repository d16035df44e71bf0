// The demo board's display files: a news screen and the chat banners in
// .PCB, .ANS and .ASC forms, so every screen of the door can be tried.
#pragma once

#include "demo_board.h"

// Writes them into every language directory the configuration names.
void writeDemoDisplayFiles(const DemoBoard& board);
