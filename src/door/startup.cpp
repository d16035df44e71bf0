#include "door/startup.h"

#include "door/config.h"
#include "door/drop_file.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "door/string_table.h"
#include "output/capture.h"
#include "output/local_screen.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "serial/link.h"
#include "session/status_line.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

constexpr int lowestNode = 1;
constexpr int highestNode = 225;
constexpr int statusRows = 2;

std::string argument(int argc, const char* const* argv, int index) {
    return (index < argc && argv[index] != nullptr) ? std::string(argv[index]) : std::string();
}

void allocateDoorBlocks() {
    kitBlocks.allocated = true;
    session = SessionRecord{};
    allocateStringTable();
}

uint8_t clampStatusPage(uint8_t page) {
    if (page < 1) return 1;
    if (page > 9) return 9;
    return page;
}


// Rows 1 and 2 belong to the status line; a screen that cannot show the
// configured height falls back to 25 rows for the rest of the run.
void setDoorWindow() {
    if (session.screenRows > textScreen().winBottom) {
        session.screenRows = 25;
        doorConfig.use25Lines = 1;
        doorConfig.use50Lines = 0;
    }
    setWindow(1, statusRows + 1, screenColumns, session.screenRows);
    gotoWindowXY(startup.startCursorCol, startup.startCursorRow - statusRows);
}

}  // namespace

// Judged before any cut to 16 bits, so 65537 is refused like 226.
bool validNodeNumber(const std::string& text) {
    bool ok = false;
    int64_t value = textToLong(text, &ok);
    return ok && value >= lowestNode && value <= highestNode;
}

void setSessionStart() {
    session.pausing = 0;
    session.lineCount = 1;
    session.screenRows = doorConfig.use25Lines != 0 ? 25 : 50;
    session.timeWarningGiven = 0;
    session.timeLimitSeconds = dropFile.timeLeftSeconds;
    session.nextEventTime = "00:00";
    session.nextEventFlags = 1;
    session.lastEventTime = "xx:xx";
    session.statusPage = clampStatusPage(doorConfig.initialStatusPage);
    session.forcedLogoffPending = 0;
    session.stopDisplay = 0;
    session.carrierWatch = 1;
    session.timeLimitWatch = 1;
    session.displayFilesOff = 0;
    session.infoPageStep = 0;
    if (doorConfig.portSpeed == 0) dropFile.localMode = 1;
}

void doorStartup(int argc, const char* const* argv) {
    const std::string nodeText = argument(argc, argv, 1);
    const std::string option = argument(argc, argv, 2);

    resetAnsiState();
    const std::string home = environmentValue("TOLVAR");
    if (home.empty()) failStartup("Set enviromentstring (e.g. SET TOLVAR=C:\\TOLVAR)");
    if (nodeText.empty() || !validNodeNumber(nodeText)) failStartup("Nodenumber expected on Commandline [1-225]");
    if (!fileExists(home + "\\CONFIG." + nodeText)) {
        failStartup(stripTrailingBackslash(home) + "\\CONFIG." + nodeText + " does not exist!");
    }
    startup.nodeNumber = static_cast<uint8_t>(textToLong(nodeText));
    startup.quickStart = upperCase(option) == "QUICK" ? 1 : 0;
    allocateDoorBlocks();
    loadConfig();
    const std::string dataDir = stripTrailingBackslash(doorConfig.dataPath);
    if (!fileExists(dataDir + "\\TOLDOOR." + nodeText)) {
        failStartup(dataDir + "\\TOLDOOR." + nodeText + " does not exist!");
    }
    loadDropFile();
    if (startup.quickStart == 0) loadStringTable();
    setSessionStart();
    checkFossilDriver();
    openLink();
    if (dropFile.captureOn != 0) openCapture();
    startup.startCursorCol = textScreen().cursorCol;
    startup.startCursorRow = textScreen().cursorRow;
    drawStatusLine();
    setDoorWindow();
}
