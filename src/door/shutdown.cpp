// The ends of a run: the plain end after the report, the early end of a
// session with the node freed, the line dropped and the closing lines, and
// the end on a file or memory failure with lines that say what failed.
#include "door/shutdown.h"

#include "attach/attach_node.h"
#include "door/node_status.h"
#include "door/state.h"
#include "door/string_table.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"
#include "util/text.h"

void (*closeCaptureHook)() = nullptr;

namespace {

constexpr uint8_t sysopExitCode = 100;
constexpr int bannerWidth = 73;
constexpr int ruleLength = 76;
constexpr char ruleChar = '\xC4';
constexpr char bulletChar = '\xFE';

void showClosingLine(const std::string& text) {
    screenWriteText(text + "\r\n");
}

// The banner, the rule and the cause on a fresh screen; the lines written
// after the reset also reach the sysop's normal screen and standard error.
void showFailure(const std::string& cause) {
    textMode3(standardScreenRows);
    showClosingLine(fitWidth(doorKitBanner(), bannerWidth, true));
    showClosingLine(std::string(ruleLength, ruleChar));
    showClosingLine(std::string(1, bulletChar) + " " + cause);
}

// The string table, the session record, a held screen image and the
// pointer block: everything start-up took.
void releaseBlocks() {
    releaseStringTable();
    savedScreen.held = false;
    savedScreen.size = 0;
    kitBlocks.allocated = false;
}

void closeCaptureIfOn() {
    if (dropFile.captureOn != 0 && closeCaptureHook != nullptr) closeCaptureHook();
}

// Hang-up text and hang-up, unless the sysop hands the caller back.
void endCall(uint8_t code, bool dropLine) {
    if (doorConfig.portSpeed == 0) return;
    if (dropLine) {
        sendText(doorConfig.hangupText + "\r\r");
        hangUp();
    } else if (code != sysopExitCode) {
        hangUp();
    }
}

}  // namespace

void doorEnd() {
    releaseStringTable();
    kitBlocks.allocated = false;
    closeCaptureIfOn();
    closeLink();
}

void closeDoor(uint8_t code, const std::string& reason, bool dropLine) {
    // The closing steps run to their end even if a SIGTERM comes now; the
    // door then ends with the session's own code (a second signal still
    // ends it at once).
    holdTermination(true);
    session.activity = Activity::ending;
    noteAttachEnding(reason);
    writeNodeStatus(0, "");
    endCall(code, dropLine);
    textMode3(standardScreenRows);
    showClosingLine(fitWidth(doorKitBanner(), bannerWidth, true));
    showClosingLine(std::string(ruleLength, ruleChar));
    showClosingLine(std::string(1, bulletChar) + " Closing Comport.");
    drainLink();
    closeLink();
    closeCaptureIfOn();
    releaseBlocks();
    if (!reason.empty()) showClosingLine(std::string(1, bulletChar) + " " + reason);
    endProcess(code);
}

void failOnFile(int error, const std::string& dosPath) {
    failWithCause(error, fileFailureText(dosPath, error));
}

void failWithCause(int code, const std::string& cause) {
    doorEnd();
    showFailure(cause);
    endProcess(code);
}

void showOutOfMemory() {
    showFailure("Not enough memory (exit 203)");
}
