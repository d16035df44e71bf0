// The bulletin without a caller: the door's own print operations send it
// to an ANSI caller whose line keeps what it receives, and the local screen
// model, a fresh 80x25 screen, shows what that stream leaves on a terminal.
#pragma once

#include <string>

#include "app/period_ranking.h"
#include "app/report.h"
#include "line/line.h"
#include "pc/text_screen.h"

constexpr int bulletinScreenRows = standardScreenRows;

struct ExportedBulletin {
    TopList list;                 // read by rankUsersFile
    BoardTotals totals;           // read by sumBoardTotals
    BulletinPeriod period;        // a bulletin of a period: list holds the growth
    Charset charset = Charset::cp437;   // the caller's line the stream is for
    std::string stream;           // the caller's bytes, CP437, CR LF (before a UTF-8 line's filter)
    Cell screen[bulletinScreenRows][screenColumns];
    bool blinkEnabled = true;     // attribute bit 7 blinks (else bright background)
    std::string generated;        // ISO 8601, when the bulletin was made
    std::string boardName;        // CP437, from the configuration
};

// The export's caller's line: always connected, never sends anything back,
// keeps every byte; its charset is what it is told.
class KeptLine : public Line {
public:
    std::string bytes;
    Charset kind = Charset::cp437;
    size_t receive(uint8_t*, size_t) override { return 0; }
    bool transmit(const uint8_t* data, size_t length) override;
    void waitInput(uint32_t) override {}
    bool carrier() override { return true; }
    void setDtr(bool) override {}
    bool pollCostsSystemCall() override { return false; }
    CallerTerminal terminal() override;
};

// What start-up leaves for a remote ANSI caller, without a drop file: page
// pausing off, no capture, the line on COM1 through the FOSSIL driver, and
// the local interpreter at the top left of a blank 80x25 screen that is all
// window, the caller's page as high as the screen and no status line.
void becomeAnsiCaller(Line& line);
// The port forgotten again (the emulated port keeps a pointer to its line).
void leaveAnsiCaller();

// Renders list and totals: the clear screen through the bottom frame line,
// no prompt, for a caller whose line has that charset (the names' control
// bytes reach the two differently). Leaves the door's output state as a
// remote ANSI caller's.
void renderBulletin(ExportedBulletin& bulletin, Charset charset);
