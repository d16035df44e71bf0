#include "demo_events.h"

#include <set>
#include <string>
#include <vector>

namespace {

const std::string esc = "\x1b";

// The schedule: one line of each kind the door knows, with comments, as a
// sysop keeps it. The door first reads it at midnight.
const std::vector<std::string> eventLines = {
    "; Node schedule: HH:MM, then keywords; the word after the first keyword",
    "; is its argument (a file, a door, a track or a number of beeps).",
    "03:00 RESET OFFHOOK",
    "03:30 RUN NIGHTLY",
    "07:00 ONHOOK",
    "12:00 TYPE NEWS",
    "12:30 RUNDOOR TRIVIA",
    "18:00 BEEP 3",
    "20:00 CDPLAY 2",
    "21:00 CDSTOP",
    "23:45 LOGOFF",
};

struct Screen {
    const char* name;
    std::vector<std::string> lines;
};

std::vector<Screen> watchScreens() {
    return {
        // NOTIME is shown as it stands, without code translation, so its
        // empty first line is a line of its own. LOGOFF is translated: its
        // first line is read with the line end before it, and a line holding
        // only a colour is what puts it on a fresh line.
        {"NOTIME.PCB", {"", "*** Your time for today is used up. ***",
                        "Call again tomorrow; your uploads keep you on the bulletin."}},
        {"NOTIME.ANS", {"", esc + "[1;31m*** Your time for today is used up. ***" + esc + "[0m",
                        esc + "[37mCall again tomorrow." + esc + "[0m"}},
        {"NOTIME.ASC", {"", "*** Your time for today is used up. ***", "Call again tomorrow."}},
        {"LOGOFF.PCB", {"@X07", "@X0E*** The board closes for maintenance: you are logged off now. ***@X07",
                        "@X07Thank you for calling @BOARDNAME@."}},
        {"LOGOFF.ANS", {"@X07", esc + "[1;33m*** The board closes for maintenance. ***" + esc + "[0m",
                        esc + "[37mThank you for calling." + esc + "[0m"}},
        {"LOGOFF.ASC", {"@X07", "*** The board closes for maintenance. ***", "Thank you for calling."}},
    };
}

}  // namespace

void writeDemoEvents(const DemoBoard& board) {
    writeDemoTextFile(board.dataDir + "/EVENTS." + std::to_string(board.drop.dropNodeNumber), eventLines);
    const std::set<std::string> dirs(board.config.languageTextDir.begin() + 1, board.config.languageTextDir.end());
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        for (const Screen& screen : watchScreens()) writeDemoTextFile(dir + "/" + screen.name, screen.lines);
    }
}
