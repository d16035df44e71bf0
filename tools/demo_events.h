// The demo board's schedule and the screens the session watch shows: an
// EVENTS.<node> with one line of each kind, and the NOTIME and LOGOFF
// screens in .PCB, .ANS and .ASC forms.
#pragma once

#include "demo_board.h"

void writeDemoEvents(const DemoBoard& board);
