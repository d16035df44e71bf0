// The loaders of the BBS's binary files, fed any bytes of any length: the
// first input byte picks the file, the rest is its content. A loader may end
// the process (a short record is exit 100); it must never read past its
// record or leave the door in a state that crashes the next step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/report.h"
#include "door/config.h"
#include "door/drop_file.h"
#include "door/state.h"
#include "door/string_table.h"
#include "fuzz_support.h"
#include "output/translate.h"
#include "testing/scripted_keyboard.h"
#include "session/status_line.h"

namespace {

// Every substitution code that shows a value of the configuration, the drop
// file or the clock (the action codes and the conference lookups left out).
const std::string valueCodes =
    "@BAUDSTR@@BOARDNAME@@BYTESAVAIL@@CALLS@@COMPUTER@@CPSDOWN@@CPSUP@@REALNAME@@LOCATION@"
    "@PHONE@@WHO1@@SYSOP@@LOCATED@@USERNAME:30R@@SENTBY@@NAME:12@@ONLINEBAUD@@NODE@@NETNAME@"
    "@TIMELEFT@@TIME@@DATE@@PROTOCOL@@DLBYTES@@RATIOTYPE@@RATIO@@MSGLEFT@@MSGREAD@"
    "@LASTDATEON@@SECURITY@@UPBYTES@@DLFILES@@UPFILES@@UP@@DOWN@";

// What the loaded records are shown through: every status-line page and
// every value code.
void showLoadedValues() {
    session.timeLimitSeconds = dropFile.timeLeftSeconds;
    for (uint8_t page = 1; page <= 9; ++page) {
        session.statusPage = page;
        drawStatusLine();
    }
    (void)translateCodes(valueCodes);
}

void loadAndUseStrings() {
    if (loadStringTable() != 0 && stringTable.blocks[0] == nullptr) return;
    for (int index = -1; index <= 202; ++index) (void)stringEntry(index);
}

// The whole report over the fuzzed USERS.DAT, the closing key pressed.
void reportOverUsers() {
    installScriptedKeyboard();
    scriptedKeyboard().type("x");
    dropFile.localMode = 1;
    dropFile.pageLength = 24;
    session.screenRows = 25;
    setFuzzWindow(25);
    runReport();
}

void sumTotals() {
    BoardTotals totals;
    sumBoardTotals(totals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Selector in = splitSelector(data, size);
    resetFuzzDoor();
    clearFuzzTree();
    switch (in.choice % 6) {
    case 0:
        writeFuzzFile("CONFIG.1", in.data, in.size);
        runToEnd([] {
            if (loadConfig() == 0) showLoadedValues();
        });
        break;
    case 1:
        writeFuzzFile("TOLDOOR.1", in.data, in.size);
        runToEnd([] {
            loadDropFile();
            showLoadedValues();
        });
        break;
    case 2:
        writeFuzzFile("TOLDOOR.1", in.data, in.size);
        writeFuzzFile("SXDOOR.1", in.data, in.size / 2);
        doorConfig.readSxDoor = 1;
        runToEnd([] { loadDropFile(); });
        break;
    case 3:
        writeFuzzFile("STRS1.1", in.data, in.size);
        runToEnd(loadAndUseStrings);
        break;
    case 4:
        writeFuzzFile("USERS.DAT", in.data, in.size);
        runToEnd(reportOverUsers);
        break;
    case 5:
        // BBS1.DAT whole, BBS2.DAT its first half, BBS4.DAT after a gap.
        writeFuzzFile("BBS1.DAT", in.data, in.size);
        writeFuzzFile("BBS2.DAT", in.data, in.size / 2);
        writeFuzzFile("BBS4.DAT", in.data, in.size);
        runToEnd(sumTotals);
        break;
    }
    resetFuzzDoor();
    return 0;
}
