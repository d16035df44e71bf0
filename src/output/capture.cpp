// The capture file TOLCAP.<node>: each finished row of the local screen, its
// 80 characters without attributes and CR LF, appended while capture is on.
#include "output/capture.h"

#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

// Read/write, sharing allowed to all: the mode later record-file opens use.
constexpr uint8_t shareAllOpenMode = 66;

std::string captureName() {
    return doorConfig.logPath + "\\TOLCAP." + intToText(dropFile.dropNodeNumber, 0);
}

int openForAppend() {
    const std::string name = captureName();
    return fileExists(name) ? textOpenAppend(capture.file, name) : textCreate(capture.file, name);
}

}  // namespace

void openCapture() {
    setFileOpenMode(shareAllOpenMode);
    if (capture.open) textClose(capture.file);
    capture.open = false;
    int error = openForAppend();
    if (error != dosOk) endProcess(error);
    capture.open = true;
}

void captureLine() {
    if (dropFile.captureOn == 0 || !capture.open) return;
    // After a line end the cursor stands at the start of the next row, so the
    // row above it is the one just finished. On the top row there is nothing
    // above: that row itself is taken.
    int row = textScreen().cursorRow - 1;
    if (row < 1) row = 1;
    int error = textWriteLine(capture.file, fitWidth(screenRowText(row), screenColumns, true));
    // Each line goes to the disk at once (closed and opened again), so a full
    // disk ends the run at the line that did not fit and nothing is left
    // waiting in a buffer when the door ends some other way.
    int closed = textClose(capture.file);
    capture.open = false;
    if (error == dosOk) error = closed;
    if (error == dosOk) error = textOpenAppend(capture.file, captureName());
    if (error != dosOk) endProcess(error);
    capture.open = true;
}

void closeCapture() {
    // Nothing is left unwritten (every line reached the disk), so closing
    // cannot lose text; shutdown closes without caring for the result.
    if (capture.open) textClose(capture.file);
    capture.open = false;
}
