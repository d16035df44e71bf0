#include "console/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "host/process.h"

namespace {

// Everything the restore path needs is fixed here before raw mode starts,
// so restoring from a signal handler only writes and sets the mode.
struct TerminalKeep {
    int fd = -1;
    bool raw = false;
    termios saved{};
    char leave[256] = {};
    size_t leaveSize = 0;
};

TerminalKeep keep;
volatile sig_atomic_t resized = 0;

void onResize(int) { resized = 1; }

// /dev/tty's own device number: it names no terminal of its own but
// stands for the process's controlling terminal.
const dev_t controllingTerminalAlias = makedev(5, 0);

// The character device a descriptor leads to. A descriptor opened through
// /dev/tty reports the alias, so the kernel is asked for the terminal
// behind it (TIOCGDEV answers for every terminal).
bool deviceOf(int fd, dev_t& device) {
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned int real = 0;
    if (ioctl(fd, TIOCGDEV, &real) == 0) {
        // The kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
        device = makedev((real & 0xFFF00u) >> 8, (real & 0xFFu) | ((real >> 12) & 0xFFF00u));
    } else {
        device = st.st_rdev;
    }
    return true;
}

bool sameDeviceFd(int a, int b) {
    dev_t first{}, second{};
    return deviceOf(a, first) && deviceOf(b, second) && first == second;
}

// A device named by its path (a tty: setting), which the door does not open
// here: /dev/tty itself is the controlling terminal, which fd is when this
// session has it (tcgetsid answers only on the controlling terminal).
bool sameDevicePath(int fd, const char* path) {
    struct stat st{};
    dev_t device{};
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode) || !deviceOf(fd, device)) return false;
    if (st.st_rdev == controllingTerminalAlias) return tcgetsid(fd) != -1;
    return st.st_rdev == device;
}

// One TOLVAR_COM<n> value: does it lead to the terminal fd?
bool settingIsTerminal(int fd, const char* value) {
    if (std::strncmp(value, "stdio", 5) == 0) return sameDeviceFd(fd, 0) || sameDeviceFd(fd, 1);
    if (std::strncmp(value, "fd:", 3) == 0) {
        char* end = nullptr;
        long n = std::strtol(value + 3, &end, 10);
        return end != value + 3 && n >= 0 && n < 65536 && sameDeviceFd(fd, static_cast<int>(n));
    }
    if (std::strncmp(value, "tty:", 4) == 0) {
        const char* device = value + 4;
        const char* plus = std::strchr(device, '+');
        char path[512];
        size_t length = plus ? static_cast<size_t>(plus - device) : std::strlen(device);
        if (length == 0 || length >= sizeof path) return false;
        std::memcpy(path, device, length);
        path[length] = 0;
        return sameDevicePath(fd, path);
    }
    return false;
}

}  // namespace

bool sameTerminal(int a, int b) { return sameDeviceFd(a, b); }

int openTerminalDevice() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool terminalIsCallerLine(int fd) {
    for (int port = 1; port <= 8; ++port) {
        char name[16] = "TOLVAR_COM0";
        name[10] = static_cast<char>('0' + port);
        const char* value = std::getenv(name);
        if (value != nullptr && settingIsTerminal(fd, value)) return true;
    }
    return false;
}

bool enterRawMode(int fd, const std::string& enterSequence, const std::string& leaveSequence) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    keep.fd = fd;
    keep.saved = mode;
    std::string leave = leaveSequence + "\x1b[?1036l";
    keep.leaveSize = std::min(leave.size(), sizeof keep.leave);
    std::memcpy(keep.leave, leave.data(), keep.leaveSize);
    cfmakeraw(&mode);
    // Ctrl-C still interrupts (the door restores the terminal and ends with
    // 130); suspend and quit would leave the terminal raw, so they are keys.
    mode.c_lflag |= ISIG;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    mode.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSAFLUSH, &mode) != 0) return false;
    keep.raw = true;
    setSignalRestoreHook(restoreTerminal);
    struct sigaction action{};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;   // reads go on; the idle wait's poll wakes and redraws
    sigaction(SIGWINCH, &action, nullptr);
    std::string enter = "\x1b[?1036h" + enterSequence;
    writeAll(fd, enter.data(), enter.size());
    return true;
}

void restoreTerminal() {
    if (!keep.raw) return;
    keep.raw = false;
    size_t done = 0;
    while (done < keep.leaveSize) {
        ssize_t n = write(keep.fd, keep.leave + done, keep.leaveSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    tcsetattr(keep.fd, TCSADRAIN, &keep.saved);
}

bool terminalRaw() { return keep.raw; }

TerminalSize terminalSize(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return TerminalSize{24, 80};
    return TerminalSize{ws.ws_row, ws.ws_col};
}

bool takeResizeFlag() {
    if (resized == 0) return false;
    resized = 0;
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A descriptor someone made non-blocking: wait until it drains.
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

unsigned long long consoleClockMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000ULL + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
}
