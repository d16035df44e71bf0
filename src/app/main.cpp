// zorvatop: the top-uploaders bulletin door.
#include <new>

#include "app/commands.h"
#include "app/report.h"
#include "door/shutdown.h"
#include "door/startup.h"
#include "attach/attach_node.h"
#include "console/console.h"
#include "host/idle.h"
#include "host/process.h"
#include "serial/uart_driver.h"
#include "session/session_hooks.h"
#include "session/session_info.h"

namespace {

constexpr int outOfMemory = 203;

}  // namespace

int main(int argc, char** argv) {
    if (const Command* command = findCommand(argc, argv)) return command->run(argc - 1, argv + 1);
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
        code = outOfMemory;
    }
    // The run has ended: a signal from here on changes no exit code, and the
    // last writes to a caller who reads nothing then wait for nobody.
    holdTermination(true);
    // The memory blocks are gone with the unwinding, so there is usually room
    // to say so; if not, the exit code still does.
    if (code == outOfMemory) {
        try {
            showOutOfMemory();
        } catch (const std::bad_alloc&) {
        }
    }
    // Whatever ended the run, the console is brought up to date and put back.
    flushBeforeWait();
    closeAttach(code);
    closeConsole();
    writeHeldNotes();
    return code;
}
