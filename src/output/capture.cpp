// The capture file TOLCAP.<node>: each finished row of the local screen, its
// 80 characters without attributes and CR LF, appended while capture is on.
// Several doors of one node may capture into the same file at once: each row
// goes out in one write on an append descriptor, so rows never mix or tear.
#include "output/capture.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "door/sysop_notice.h"
#include "host/cp437.h"
#include "host/dos_files.h"
#include "pc/text_screen.h"
#include "util/node.h"
#include "util/text.h"

namespace {

// Read/write, sharing allowed to all: the mode later record-file opens use.
constexpr uint8_t shareAllOpenMode = 66;

// A row as text: a control byte on the screen is a glyph there (a name's
// Escape among them), but in a file read on a terminal it would be obeyed,
// so it is written as "?", as a CP437 caller is shown it.
std::string rowAsText(int row) {
    std::string text = fitWidth(screenRowText(row), screenColumns, true);
    for (char& ch : text)
        if (isControlByte(static_cast<uint8_t>(ch))) ch = '?';
    return text;
}

}  // namespace

std::string captureFileName() {
    return doorConfig.logPath + "\\" + nodeFileName("TOLCAP.", dropFile.dropNodeNumber);
}

int openCapture() {
    setFileOpenMode(shareAllOpenMode);
    if (capture.open) appendClose(capture.file);
    capture.open = false;
    const int error = appendOpen(capture.file, captureFileName());
    if (error != dosOk) return error;
    capture.open = true;
    return dosOk;
}

void toggleCapture() {
    dropFile.captureOn = dropFile.captureOn != 0 ? 0 : 1;
    if (dropFile.captureOn == 0) {
        closeCapture();
        return;
    }
    const int error = openCapture();
    if (error == dosOk) return;
    // The session goes on without a capture, and the sysop learns why.
    dropFile.captureOn = 0;
    noteToSysop("Capture off: " + fileFailureText(captureFileName(), error));
}

void captureLine() {
    if (dropFile.captureOn == 0 || !capture.open) return;
    // After a line end the cursor stands at the start of the next row, so the
    // row above it is the one just finished. On the top row there is nothing
    // above: that row itself is taken.
    int row = textScreen().cursorRow - 1;
    if (row < 1) row = 1;
    const int error = appendWhole(capture.file, rowAsText(row) + "\r\n");
    // A row that does not fit on the disk ends the run; the file keeps the
    // whole rows before it.
    if (error != dosOk) failOnFile(error, captureFileName());
}

void closeCapture() {
    // Every row reached the file with its own write, so closing cannot lose
    // text; shutdown closes without caring for the result.
    if (capture.open) appendClose(capture.file);
    capture.open = false;
}
