// The console registry: which backing shows the text screen, chosen once at
// start-up.
#include "console/console.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/cp437.h"
#include "console/console_none.h"
#include "console/console_tty.h"
#include "pc/keyboard.h"
#include "console/terminal.h"
#include "host/idle.h"
#include "line/line.h"
#include "pc/text_screen.h"

namespace {

class SilentConsole : public Console {
public:
    void refresh(bool) override {}
    void restore() override {}
};

SilentConsole silent;
Console* installed = nullptr;
Console* opened = nullptr;   // made by openConsole, deleted by closeConsole
int terminalFd = -1;
Keyboard* terminalKeys = nullptr;   // made with the tty backing

// The tty backing on /dev/tty, or nullptr when it cannot be had.
Console* openTtyBacking(bool checkCallerLine) {
    int fd = openTerminalDevice();
    if (fd < 0) return nullptr;
    if ((checkCallerLine && terminalIsCallerLine(fd)) || !isatty(fd)) {
        ::close(fd);
        return nullptr;
    }
    TerminalSize size = terminalSize(fd);
    if (!enterRawMode(fd, ttyEnterSequence, ttyLeaveSequence)) {
        ::close(fd);
        return nullptr;
    }
    terminalFd = fd;
    setScreenHeight(size.rows >= 50 ? 50 : 25);
    terminalKeys = makeTtyKeyboard(fd);
    installKeyboard(terminalKeys);
    return makeTtyConsole(fd, size.rows, size.columns, true);
}

// Every idle wait ends its flush with the console brought up to date.
void refreshBeforeWait() { console().refresh(true); }

// A line's notice (a listen backing waiting for its caller) goes on the
// screen and is shown at once, since the wait that follows may be long.
void showLineNotice(const std::string& text) {
    screenWriteText(text);
    console().refresh(true);
}

}  // namespace

void Console::note(const std::string& text) {
    const std::string line = noteLine(text);
    writeAll(2, line.data(), line.size());
}

std::string noteLine(const std::string& text) {
    std::string line = "zorvatop: ";
    for (char ch : text) appendCp437Utf8(line, static_cast<uint8_t>(ch));
    return line + "\n";
}

Console& console() { return installed != nullptr ? *installed : silent; }

void installConsole(Console* c) {
    installed = c;
    setIdleRefreshHook(refreshBeforeWait);
    setLineNoticeHook(showLineNotice);
}

void openConsole() {
    if (opened != nullptr) return;
    const char* choice = std::getenv("TOLVAR_CONSOLE");
    Console* c = nullptr;
    if (choice == nullptr || *choice == 0) {
        c = openTtyBacking(true);
    } else if (std::strcmp(choice, "tty") == 0) {
        c = openTtyBacking(false);
    }
    if (c == nullptr) {
        setScreenHeight(25);
        c = makeNoneConsole(2);
    }
    opened = c;
    installConsole(c);
}

void closeConsole() {
    if (opened == nullptr) return;
    Console* c = opened;
    c->close();
    if (installed == c) installed = nullptr;
    opened = nullptr;
    delete c;
    if (terminalFd >= 0) {
        installKeyboard(nullptr);
        delete terminalKeys;
        terminalKeys = nullptr;
        ::close(terminalFd);
        terminalFd = -1;
    }
}
