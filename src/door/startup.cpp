#include "door/startup.h"

#include "attach/attach_node.h"
#include "door/activity_log.h"
#include "door/config.h"
#include "door/drop_file.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "door/sysop_notice.h"
#include "door/string_table.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"
#include "util/node.h"
#include "util/text.h"

void (*openSessionHook)() = nullptr;

namespace {

constexpr int statusRows = 2;

std::string argument(int argc, const char* const* argv, int index) {
    return (index < argc && argv[index] != nullptr) ? std::string(argv[index]) : std::string();
}

// The help that goes to standard error with each refusal: what a sysop
// changes on the host.
const char tolvarHelp[] = "TOLVAR is not set: export TOLVAR=/path/to/bbs, the directory that holds CONFIG.<node>";
const char nodeHelp[] = "the node number comes first, 1 to 225: zorvatop <node> [QUICK] (zorvatop --help)";

// The host file a check looked for, or the DOS drive that has no host
// directory.
std::string lookedForHelp(const std::string& dosPath) {
    int error = 0;
    const std::string host = hostPath(dosPath, &error);
    const bool drive = dosPath.size() >= 2 && dosPath[1] == ':';
    if (error != 0 && drive) {
        const std::string variable = "TOLVAR_DRIVE_" + upperCase(dosPath.substr(0, 1));
        if (environmentValue(variable.c_str()).empty()) {
            return "looked for " + dosPath + ", but drive " + upperCase(dosPath.substr(0, 2)) +
                   " is not mapped: export " + variable + "=/path/to/the/drive";
        }
    }
    return "looked for " + host + ": check TOLVAR and the node number";
}

// A local session has no caller line: its only keys are the sysop's.
const char noKeyboardNote[] =
    "a local session takes its keys from the sysop's terminal and there is none (TOLVAR_CONSOLE=none, or no "
    "/dev/tty): it waits, unanswered, until its inactivity limit (about five minutes) ends it; start the door "
    "from a terminal";
// The same with the node's attach socket open: a viewer can answer it.
const char noKeyboardButAttachNote[] =
    "a local session takes its keys from the sysop's terminal and there is none (TOLVAR_CONSOLE=none, or no "
    "/dev/tty): only an attached viewer (zorvatop attach <node>) can answer it before its inactivity limit "
    "(about five minutes) ends it";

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
        session.screenRows = standardScreenRows;
        doorConfig.use25Lines = 1;
        doorConfig.use50Lines = 0;
    }
    setWindow(1, statusRows + 1, screenColumns, session.screenRows);
    gotoWindowXY(startup.startCursorCol, startup.startCursorRow - statusRows);
}

// A port speed the FOSSIL call cannot set runs at what the line already
// has; the sysop sets that speed on the port itself.
void noteKeptSpeed() {
    if (!linkKeepsItsSpeed()) return;
    noteToSysop("COM" + std::to_string(doorConfig.comPort) + ": no FOSSIL code for " +
                std::to_string(doorConfig.portSpeed) + " bps; the line keeps the speed it has");
}

// Without the prompt texts the session runs with empty prompts; the sysop
// learns why once.
void loadPromptTexts() {
    const int error = loadStringTable();
    if (error > 1) noteToSysop("Prompt texts not loaded: " + fileFailureText(stringTableFileName(), error));
}

}  // namespace

void setSessionStart() {
    session.pausing = 0;
    session.lineCount = 1;
    session.screenRows = doorConfig.use25Lines != 0 ? standardScreenRows : tallScreenRows;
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

    // The local screen's interpreter starts fresh (its state is the door's).
    ansi = AnsiState{};
    const std::string home = environmentValue("TOLVAR");
    if (home.empty()) failStartup("Set enviromentstring (e.g. SET TOLVAR=C:\\TOLVAR)", tolvarHelp);
    const int node = nodeNumberOf(nodeText);
    if (node == 0) failStartup("Nodenumber expected on Commandline [1-225]", nodeHelp);
    // The existence checks look for the names as typed (CONFIG.01 for 01).
    const std::string configName = nodeFileName("CONFIG.", nodeText);
    if (!fileExists(home + "\\" + configName)) {
        failStartup(stripTrailingBackslash(home) + "\\" + configName + " does not exist!",
                    lookedForHelp(home + "\\" + configName));
    }
    startup.nodeNumber = static_cast<uint8_t>(node);
    // Whether the sysop's terminal gives keys, before the viewers' keyboard
    // is wrapped around it.
    const bool terminalKeys = keyboardInstalled();
    openAttach(startup.nodeNumber);
    startup.quickStart = upperCase(option) == "QUICK" ? 1 : 0;
    allocateDoorBlocks();
    // A configuration that is there but does not open is named with its
    // error: going on with an empty one would look for the drop file at the
    // root of the file system.
    const int configError = loadConfig();
    if (configError != dosOk) failOnFile(configError, configFileName());
    const std::string dataDir = stripTrailingBackslash(doorConfig.dataPath);
    const std::string dropName = requiredDropFileName(dataDir, nodeText);
    if (!fileExists(dropName)) failStartup(dropName + " does not exist!", lookedForHelp(dropName));
    loadDropFile();
    // The drop file names the log; viewers who joined before it are logged now.
    setAttachLogSink(writeLog);
    if (startup.quickStart == 0) loadPromptTexts();
    setSessionStart();
    checkFossilDriver();
    openLink();
    noteKeptSpeed();
    startup.startCursorCol = textScreen().cursorCol;
    startup.startCursorRow = textScreen().cursorRow;
    if (openSessionHook != nullptr) openSessionHook();
    setDoorWindow();
    if (dropFile.localMode != 0 && !terminalKeys)
        writeSysopNote(attachOpen() ? noKeyboardButAttachNote : noKeyboardNote);
}
