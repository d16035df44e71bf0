// LOG<node>.TXT: one line per notable event of a session with a caller.
// Other nodes' doors may append to the same log: each line goes out in one
// write on an append descriptor, whole or not at all.
#include "door/activity_log.h"

#include "door/state.h"
#include "door/sysop_notice.h"
#include "host/dos_files.h"
#include "util/clock_text.h"
#include "util/node.h"

void writeLog(const std::string& text) {
    if (dropFile.localMode != 0) return;
    const std::string name = doorConfig.logPath + "\\" + nodeFileName("LOG", dropFile.dropNodeNumber, ".TXT");
    AppendFile file;
    int error = appendOpen(file, name);
    if (error == dosOk) {
        error = appendWhole(file, clockText() + "  " + text + "\r\n");
        appendClose(file);
    }
    // The log is the BBS's record, not the door's need: a line that cannot
    // be written is lost and the session goes on, but the sysop is told.
    if (error != dosOk) noteToSysop("Log line lost: " + fileFailureText(name, error));
}
