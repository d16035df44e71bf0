#include "session/session_hooks.h"

#include "door/shutdown.h"
#include "door/serial_link.h"
#include "door/startup.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "output/capture.h"
#include "output/colour_codes.h"
#include "output/output_hooks.h"
#include "session/prompts.h"
#include "session/status_line.h"

namespace {

// Start-up, once the line is open: an ANSI caller's charset found (an ASC
// caller gets no escape sequences, so no probe either); capture when the
// drop file asks for it (a file that will not open ends the run naming
// it), then the status rows.
void openSession() {
    if (ansiEmulation()) findCallerCharset();
    if (dropFile.captureOn != 0) {
        const int error = openCapture();
        if (error != dosOk) failOnFile(error, captureFileName());
    }
    drawStatusLine();
}

}  // namespace

void installSessionHooks() {
    outputHooks.pausePrompt = pausePrompt;
    outputHooks.morePrompt = morePrompt;
    outputHooks.drawStatusLine = drawStatusLine;
    openSessionHook = openSession;
    closeCaptureHook = closeCapture;
}
