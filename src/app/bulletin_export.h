// The bulletin without a caller: the door's own print operations send it
// to an ANSI caller whose line keeps what it receives, and the local screen
// model, a fresh 80x25 screen, shows what that stream leaves on a terminal.
#pragma once

#include <string>

#include "app/report.h"
#include "pc/text_screen.h"

constexpr int bulletinScreenRows = standardScreenRows;

struct ExportedBulletin {
    TopList list;                 // read by rankUsersFile
    BoardTotals totals;           // read by sumBoardTotals
    std::string stream;           // the caller's bytes, CP437, CR LF
    Cell screen[bulletinScreenRows][screenColumns];
    bool blinkEnabled = true;     // attribute bit 7 blinks (else bright background)
    std::string generated;        // ISO 8601, when the bulletin was made
    std::string boardName;        // CP437, from the configuration
};

// Renders list and totals: the clear screen through the bottom frame line,
// no prompt. Leaves the door's output state as a remote ANSI caller's.
void renderBulletin(ExportedBulletin& bulletin);
