/*
 * Builds a complete door session inside the test process and takes it down again. The constructor
 * resets the shared door state before filling in its own values, then opens the link for a remote
 * node only. Output collects in the scripted line, and the destructor undoes the global
 * installations. Since that state is shared by the whole process, one session must end before the
 * next begins.
 */
#include "support/door_session.h"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

#include "door/startup.h"
#include "door/state.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "line/line.h"
#include "host/process.h"
#include "testing/screen_helpers.h"
#include "door/serial_link.h"
#include "support/process_end.h"

namespace {

std::string makeNodeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "door-session-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the pattern itself becomes the folder's path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

DoorSession::DoorSession(Node node, const std::string& time)
    : directory(makeNodeDirectory()), clock(installFakeClock()), keys(installScriptedKeyboard()) {
    resetDoorState();
    resetSignalState();
    resetSpeakerAndBorder();
    clearIdleFlushHooks();
    clearPendingChecks();
    clearIdleTimers();
    clock.set(time);
    freshScreen(25);

    // Whatever the session writes (NODE, LOG, TOLCAP) stays in its own tree.
    doorConfig.dataPath = directory;
    doorConfig.logPath = directory;
    doorConfig.systemPath = directory;
    dropFile.userName = "JOHN DOE";
    dropFile.userLocation = "SPRINGFIELD";
    // The logon time needs seconds: "10:00:00" has 8 characters and is kept, while "10:00" becomes
    // "10:00:00".
    dropFile.logonTime = time.size() == 8 ? time : time + ":00";
    dropFile.timeLeftSeconds = 3600;
    dropFile.language = 1;
    dropFile.dropNodeNumber = 1;
    dropFile.pageLength = 24;
    startup.nodeNumber = 1;
    doorConfig.use25Lines = 1;
    if (node == Node::remote) {
        doorConfig.portSpeed = 19200;
        doorConfig.commDriver = 1;
        doorConfig.comPort = 1;
        doorConfig.hangupText = "NO CARRIER";
    }
    setSessionStart();   // a node without a port is a local session
    if (node == Node::remote) {
        installLine(1, &line);
        resetFossilEmulation();
        openLink();
    }
}

void resetInProcessDoor() {
    // The installed line is a member of the session, so it must be detached before that session is
    // destroyed.
    installLine(1, nullptr);
    resetFossilEmulation();
    clearIdleFlushHooks();
    clearPendingChecks();
    clearIdleTimers();
    uninstallScriptedKeyboard();
    uninstallFakeClock();
    resetSignalState();
    resetDoorState();
}

DoorSession::~DoorSession() {
    resetInProcessDoor();
    // With an error code passed in, a failed removal is reported there and does not throw out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

int DoorSession::runUntilEnd(const std::function<void()>& fn) {
    return exitCodeOf(fn);
}

std::string DoorSession::screen() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += rowText(row) + "\n";
    return text;
}

std::string DoorSession::sent() {
    flushFossilOutput();
    return line.sent;
}
