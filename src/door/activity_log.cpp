// LOG<node>.TXT: one line per notable event of a session with a caller.
#include "door/activity_log.h"

#include "door/state.h"
#include "host/dos_files.h"
#include "util/clock_text.h"

void writeLog(const std::string& text) {
    if (dropFile.localMode != 0) return;
    std::string name = doorConfig.logPath + "\\LOG" + std::to_string(dropFile.dropNodeNumber) + ".TXT";
    TextFile file;
    int error = fileExists(name) ? textOpenAppend(file, name) : textCreate(file, name);
    // The log is the BBS's record, not the door's need: a line that cannot
    // be written is lost and the session goes on.
    if (error != 0) return;
    textWriteLine(file, clockText() + "  " + text);
    textClose(file);
}
