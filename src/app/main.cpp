// zorvatop: the top-uploaders bulletin door.
#include <new>

#include "app/commands.h"
#include "app/report.h"
#include "door/shutdown.h"
#include "door/startup.h"
#include "attach/attach_node.h"
#include "console/console.h"
#include "host/idle.h"
#include "host/out_of_memory.h"
#include "host/process.h"
#include "serial/uart_driver.h"
#include "session/session_hooks.h"
#include "session/session_info.h"

namespace {

// One closing step; a step that runs out of memory again (or ends the
// process once more) leaves the others to run.
template <typename Step>
void closingStep(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
    } catch (const ProcessEnd&) {
    }
}

// The end of every run, whatever ended it.
void endRun(int code) {
    // The run has ended: a signal from here on changes no exit code, and the
    // last writes to a caller who reads nothing then wait for nobody.
    holdTermination(true);
    // The memory reserve was given back at the failure, so there is usually
    // room to say so; if not, the exit code still does.
    if (code == outOfMemoryExit) closingStep(showOutOfMemory);
    // Whatever ended the run, the console is brought up to date and put back.
    closingStep(flushBeforeWait);
    closingStep([code] { closeAttach(code); });
    closingStep(closeConsole);
    closingStep(writeHeldNotes);
}

// Out of memory where no handler could catch it: the same end, then 203.
void endOutOfMemory() {
    endRun(outOfMemoryExit);
}

}  // namespace

int main(int argc, char** argv) {
    installOutOfMemoryEnd(nullptr);
    if (const Command* command = findCommand(argc, argv)) return command->run(argc - 1, argv + 1);
    installOutOfMemoryEnd(endOutOfMemory);
    int code = 0;
    installSignalHandlers();
    installSessionHooks();
    openConsole();
    allowAttach(true);
    setAttachInfoSource(sessionInfoText);
    try {
        uartReset();
        doorStartup(argc, argv);
        runReport();
    } catch (const ProcessEnd& end) {
        code = end.code;
    } catch (const std::bad_alloc&) {
        code = outOfMemoryExit;
    }
    endRun(code);
    return code;
}
