// The line backings: a caller on descriptors (stdio, fd:, an accepted TCP
// caller) or a serial device, each seen by the emulated devices as one
// Line. Carrier is the connection being open: end of file, hang-up, a
// broken pipe or SIGHUP drop it, and so does lowering DTR.
#include "line/line.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/idle.h"
#include "line/line_filters.h"
#include "host/process.h"

namespace {

int writeStallMs = 30000;   // a caller that reads nothing for this long is gone
// A caller who types a key and hangs up at once: the key came first, so the
// carrier stays until it has had time to be read.
constexpr uint64_t lastDataGraceMs = 100;

bool isSocket(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool sameObject(int a, int b) {
    struct stat sa{}, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The output side is worth watching for hang-up only when it is a pipe or a
// socket of its own; a regular file would always poll ready.
bool watchableOutput(int in, int out) {
    if (in == out || sameObject(in, out)) return false;
    struct stat st{};
    return fstat(out, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

class DescriptorLine : public Line {
public:
    // stdio keeps descriptors 0 and 1 in place after a hang-up (they are
    // pointed at /dev/null), so nothing later opened can take their numbers.
    DescriptorLine(int in, int out, bool owned) : in_(in), out_(out), owned_(owned) {
        watchOut_ = watchableOutput(in, out);
        outIsSocket_ = isSocket(out);
        if (isatty(in_) && tcgetattr(in_, &saved_) == 0) {
            termios raw = saved_;
            cfmakeraw(&raw);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            restoreTerminal_ = tcsetattr(in_, TCSANOW, &raw) == 0;
        }
    }

    ~DescriptorLine() override {
        restoreTerminal();
        if (owned_) closeDescriptors();
    }

    size_t receive(uint8_t* buffer, size_t max) override {
        if (!connected() || endSeen_) return 0;
        pollfd fds[2] = {{in_, POLLIN, 0}, {out_, 0, 0}};
        int count = watchOut_ ? 2 : 1;
        if (poll(fds, static_cast<nfds_t>(count), 0) <= 0) return 0;
        if ((watchOut_ && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) ||
            (fds[0].revents & POLLNVAL)) {
            endOfStream();
            return 0;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
        ssize_t got = read(in_, buffer, max);
        if (got > 0) {
            lastDataMs_ = monotonicMs();
            return static_cast<size_t>(got);
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) endOfStream();
        return 0;
    }

    bool transmit(const uint8_t* data, size_t length) override {
        size_t sent = 0;
        while (sent < length) {
            if (!connected()) return false;
            // A socket reports a vanished caller as EPIPE without raising
            // SIGPIPE; for pipes the process ignores the signal. A full
            // socket answers at once, so a caller who stops reading is
            // waited for at most writeStallMs, not for ever.
            ssize_t n = outIsSocket_
                            ? send(out_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                            : write(out_, data + sent, length - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A full socket, or a descriptor left non-blocking by whoever
            // handed it over.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) continue;
            lose();
            return false;
        }
        return true;
    }

    void waitInput(uint32_t maxMs) override {
        if (!connected()) return;
        if (endSeen_) {
            // The grace may have run out since connected() looked.
            uint64_t since = monotonicMs() - lastDataMs_;
            uint64_t left = since >= lastDataGraceMs ? 0 : lastDataGraceMs - since;
            delayMs(static_cast<uint32_t>(left < maxMs ? left : maxMs));
            return;
        }
        pollfd fds[3] = {{in_, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}, {out_, 0, 0}};
        nfds_t count = watchOut_ ? 3 : 2;
        if (fds[1].fd < 0) fds[1].events = 0;
        int timeout = maxMs > 60000u ? 60000 : static_cast<int>(maxMs);
        int ready = poll(fds, count, timeout);
        if (ready < 0 && errno == EINTR) checkTerminationSignal();
        // A signal during a wait inside a driver call: SIGINT and SIGTERM end
        // the door here, anything else must not keep the wait spinning.
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            checkTerminationSignal();
            drainSignalWakeups();
        }
    }

    bool carrier() override { return connected(); }

    void setDtr(bool on) override {
        if (!on) hangUpConnection();
    }

    int inputDescriptor() override { return connected() ? in_ : -1; }
    int hangupDescriptor() override { return connected() && watchOut_ ? out_ : -1; }

protected:
    // Until the caller takes more, at most writeStallMs; a signal (the
    // sysop's terminal resized) does not cut the wait short.
    bool waitWritable() {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            if (spent >= writeStallMs) return false;
            pollfd p{out_, POLLOUT, 0};
            int ready = poll(&p, 1, static_cast<int>(writeStallMs - spent));
            if (ready > 0) return !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    bool connected() {
        if (!closed_ && hangupSignalled()) lose();
        if (!closed_ && endSeen_ && monotonicMs() - lastDataMs_ >= lastDataGraceMs) lose();
        return !closed_;
    }

    // The caller's side has ended; the carrier goes once the last bytes
    // have had their grace.
    void endOfStream() {
        endSeen_ = true;
        unwatchDescriptor(in_);
        unwatchDescriptor(out_);
        connected();
    }

    void lose() {
        if (closed_) return;
        closed_ = true;
        unwatchDescriptor(in_);
        unwatchDescriptor(out_);
    }

    // Hanging up closes the connection; the caller sees it end.
    virtual void hangUpConnection() {
        if (hungUp_) return;
        hungUp_ = true;
        lose();
        restoreTerminal();
        if (isSocket(in_)) shutdown(in_, SHUT_RDWR);
        if (out_ != in_ && isSocket(out_)) shutdown(out_, SHUT_RDWR);
        closeDescriptors();
    }

    void closeDescriptors() {
        if (descriptorsClosed_) return;
        descriptorsClosed_ = true;
        if (in_ <= 2 || out_ <= 2) {
            int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                if (in_ <= 2) dup2(null, in_);
                if (out_ <= 2) dup2(null, out_);
                if (null != in_ && null != out_) close(null);
            }
        }
        if (in_ > 2) close(in_);
        if (out_ > 2 && out_ != in_) close(out_);
    }

    void restoreTerminal() {
        if (restoreTerminal_) tcsetattr(in_, TCSADRAIN, &saved_);
        restoreTerminal_ = false;
    }

    int in_;
    int out_;
    bool owned_;
    bool watchOut_ = false;
    bool outIsSocket_ = false;
    bool closed_ = false;
    bool endSeen_ = false;
    uint64_t lastDataMs_ = 0;
    bool hungUp_ = false;
    bool descriptorsClosed_ = false;
    bool restoreTerminal_ = false;
    termios saved_{};
};

speed_t speedCode(uint32_t speed) {
    switch (speed) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// A serial device: termios line settings, DTR and RTS through the modem
// control lines, carrier, ring and clear-to-send read from them. A device
// without modem lines (a pseudo-terminal) has a carrier while it is open.
class DeviceLine : public DescriptorLine {
public:
    explicit DeviceLine(int fd) : DescriptorLine(fd, fd, true) {
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);   // closing must not drop the call
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &t);
        }
        restoreTerminal_ = false;   // the port is handed back as the door set it
    }

    bool carrier() override {
        if (!connected()) return false;
        int bits = 0;
        if (!modemBits(bits)) return true;
        return (bits & TIOCM_CAR) != 0;
    }

    bool ring() override {
        int bits = 0;
        return connected() && modemBits(bits) && (bits & TIOCM_RNG);
    }

    bool clearToSend() override {
        int bits = 0;
        if (!connected() || !modemBits(bits)) return true;
        return (bits & TIOCM_CTS) != 0;
    }

    void setDtr(bool on) override { setModemBit(TIOCM_DTR, on); }
    void setRts(bool on) override { setModemBit(TIOCM_RTS, on); }

    void applySettings(const LineSettings& s) override {
        termios t{};
        if (!connected() || tcgetattr(in_, &t) != 0) return;
        speed_t code = speedCode(s.speed);
        if (code != B0) {
            cfsetispeed(&t, code);
            cfsetospeed(&t, code);
        }
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[(s.dataBits - 5) & 3];
        if (s.parity == 'E') t.c_cflag |= PARENB;
        if (s.parity == 'O') t.c_cflag |= PARENB | PARODD;
        if (s.stopBits == 2) t.c_cflag |= CSTOPB;
        tcsetattr(in_, TCSADRAIN, &t);
    }

    void drainOutput() override {
        if (connected()) tcdrain(in_);
    }

private:
    bool modemBits(int& bits) { return ioctl(in_, TIOCMGET, &bits) == 0; }

    void setModemBit(int bit, bool on) {
        if (!connected()) return;
        if (ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && bit == TIOCM_DTR && !on)
            hangUpConnection();   // no modem lines: closing is the only hang-up
    }
};

void (*noticeHook)(const std::string&) = nullptr;

// What TOLVAR_COM<n> may say, for the help that goes with a port leading
// nowhere.
const char lineSettingForms[] =
    "stdio, fd:N, listen:ADDR:PORT or tty:DEVICE, each optionally followed by +telnet and/or +utf8";

void showNotice(const std::string& text) {
    if (noticeHook) noticeHook(text);
}

std::string errnoText(int err) { return std::strerror(err); }

// The listening address: a numeric IPv4 or IPv6 address, "localhost", or
// "*" for every interface. Names are not looked up, so the door needs no
// resolver at run time (it is linked statically).
bool listenAddress(const std::string& text, uint16_t port, sockaddr_storage& addr, socklen_t& size) {
    addr = sockaddr_storage{};
    const std::string host = text == "localhost" ? "127.0.0.1" : text;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    if (host == "*" || host.empty()) {
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        std::string bare = host;
        if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
            bare = bare.substr(1, bare.size() - 2);
        if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) != 1) return false;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
        return true;
    }
    v4->sin_port = htons(port);
    size = sizeof(sockaddr_in);
    return true;
}

Line* openListen(const LineSpec& spec, std::string& problem) {
    std::string where = spec.address + ":" + std::to_string(spec.port);
    sockaddr_storage addr{};
    socklen_t addrSize = 0;
    if (!listenAddress(spec.address, spec.port, addr, addrSize)) {
        problem = "Cannot listen on " + where + ": not a numeric address";
        return nullptr;
    }
    int listener = -1;
    int err = 0;
    int s = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        err = errno;
    } else {
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), addrSize) == 0 && listen(s, 1) == 0) {
            listener = s;
        } else {
            err = errno;
            close(s);
        }
    }
    if (listener < 0) {
        problem = "Cannot listen on " + where + ": " + errnoText(err);
        return nullptr;
    }
    // The sysop sees why the door waits; a SIGTERM or SIGINT still ends it.
    // The wait is the door's one idle wait, so the console and attached
    // viewers stay current; the sysop's keys wait for the caller.
    showNotice("Waiting for a caller on " + where + "\r\n");
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    watchDescriptor(listener);
    int caller = -1;
    while (caller < 0) {
        idleWaitWithoutKeys();
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    err = errno;
    unwatchDescriptor(listener);
    close(listener);
    if (caller < 0) {
        problem = "No caller on " + where + ": " + errnoText(err);
        return nullptr;
    }
    int one = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return new DescriptorLine(caller, caller, true);
}

Line* openDevice(const LineSpec& spec, std::string& problem) {
    int fd = open(spec.address.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = "Cannot open serial device " + spec.address + ": " + errnoText(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        problem = "Cannot open serial device " + spec.address + ": not a terminal device";
        return nullptr;
    }
    // Opened without waiting for a carrier; reads block from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return new DeviceLine(fd);
}

bool parseNumber(const std::string& text, long max, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

bool parseBase(const std::string& base, LineSpec& spec) {
    if (base == "stdio") {
        spec.kind = LineKind::stdio;
        return true;
    }
    if (base.rfind("fd:", 0) == 0) {
        long n = 0;
        if (!parseNumber(base.substr(3), 65535, n)) return false;
        spec.kind = LineKind::fd;
        spec.fd = static_cast<int>(n);
        return true;
    }
    if (base.rfind("listen:", 0) == 0) {
        std::string rest = base.substr(7);
        size_t colon = rest.rfind(':');
        long port = 0;
        if (colon == std::string::npos || !parseNumber(rest.substr(colon + 1), 65535, port))
            return false;
        spec.address = rest.substr(0, colon);
        if (spec.address.size() >= 2 && spec.address.front() == '[' && spec.address.back() == ']')
            spec.address = spec.address.substr(1, spec.address.size() - 2);
        if (spec.address.empty()) return false;
        spec.kind = LineKind::listen;
        spec.port = static_cast<uint16_t>(port);
        spec.telnet = true;
        return true;
    }
    if (base.rfind("tty:", 0) == 0 && base.size() > 4) {
        spec.kind = LineKind::tty;
        spec.address = base.substr(4);
        return true;
    }
    return false;
}

struct PortEntry {
    Line* line = nullptr;
    std::unique_ptr<Line> owned;
    bool looked = false;
    bool installed = false;
    std::string problem;
};

std::array<PortEntry, maxComPorts> entries;

}  // namespace

LineSpec parseLineSpec(const std::string& text) {
    LineSpec spec;
    size_t plus = text.find('+');
    std::string base = text.substr(0, plus);
    if (!parseBase(base, spec)) {
        spec = LineSpec{};
        spec.error = "unknown line setting \"" + text + "\"";
        return spec;
    }
    while (plus != std::string::npos) {
        size_t next = text.find('+', plus + 1);
        std::string filter = text.substr(plus + 1, next == std::string::npos ? next : next - plus - 1);
        if (filter == "telnet") spec.telnet = true;
        else if (filter == "utf8") spec.utf8 = true;
        else {
            spec = LineSpec{};
            spec.error = "unknown line filter \"+" + filter + "\"";
            return spec;
        }
        plus = next;
    }
    return spec;
}

Line* openLineFromSpec(const LineSpec& spec, std::string& problem) {
    Line* raw = nullptr;
    switch (spec.kind) {
    case LineKind::stdio: raw = new DescriptorLine(0, 1, false); break;
    case LineKind::fd:
        if (fcntl(spec.fd, F_GETFD) < 0) {
            problem = "Line descriptor " + std::to_string(spec.fd) + " is not open";
            return nullptr;
        }
        raw = new DescriptorLine(spec.fd, spec.fd, true);
        break;
    case LineKind::listen: raw = openListen(spec, problem); break;
    case LineKind::tty: raw = openDevice(spec, problem); break;
    case LineKind::none: problem = spec.error; return nullptr;
    }
    if (!raw) return nullptr;
    // A telnet client reached through inetd, socat or a systemd socket has
    // had no server speak to it yet: it stays in line mode, echoing locally,
    // unless offered what the listening backing offers. A client that has
    // already agreed (a BBS's own telnet session) does not answer again.
    const bool descriptorSocket = (spec.kind == LineKind::stdio && isSocket(1)) ||
                                  (spec.kind == LineKind::fd && isSocket(spec.fd));
    if (spec.kind == LineKind::listen || (spec.telnet && descriptorSocket)) {
        std::string opening = telnetOpening();
        raw->transmit(reinterpret_cast<const uint8_t*>(opening.data()), opening.size());
    }
    if (!spec.telnet && !spec.utf8) return raw;
    return new FilteredLine(raw, true, spec.telnet, spec.utf8);
}

Line* comLine(int comPort) {
    if (comPort < 1 || comPort > maxComPorts) return nullptr;
    PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    if (e.installed || e.looked) return e.line;
    e.looked = true;
    std::string name = "TOLVAR_COM" + std::to_string(comPort);
    std::string value = environmentValue(name.c_str());
    if (value.empty()) return nullptr;
    LineSpec spec = parseLineSpec(value);
    if (!spec.error.empty()) {
        e.problem = name + ": " + spec.error;
        return nullptr;
    }
    e.owned.reset(openLineFromSpec(spec, e.problem));
    e.line = e.owned.get();
    return e.line;
}

void setLineWriteStallMs(int ms) { writeStallMs = ms; }

void setLineNoticeHook(void (*show)(const std::string& text)) { noticeHook = show; }

std::string lineProblem(int comPort) {
    if (comPort < 1 || comPort > maxComPorts) return "";
    return entries[static_cast<size_t>(comPort - 1)].problem;
}

void reportLineProblem(const std::string& text) { writeSysopNote(text); }

std::string lineSettingHelp(int comPort) {
    const std::string com = std::to_string(comPort);
    if (comPort < 1 || comPort > maxComPorts) {
        return "the node's configuration names COM" + com + "; only COM1 to COM8 can lead to a caller";
    }
    const PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    if (e.line != nullptr) return "";
    const std::string name = "TOLVAR_COM" + com;
    const std::string value = environmentValue(name.c_str());
    if (value.empty()) return "COM" + com + " leads nowhere: " + name + " is not set; set it to " + lineSettingForms;
    if (!parseLineSpec(value).error.empty()) return name + " takes " + lineSettingForms;
    return "";
}

void installLine(int comPort, Line* line) {
    if (comPort < 1 || comPort > maxComPorts) return;
    PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    e.owned.reset();
    e.line = line;
    e.installed = line != nullptr;
    e.looked = line != nullptr;
    e.problem.clear();
}

void closeAllLines() {
    for (PortEntry& e : entries) {
        e.owned.reset();
        e = PortEntry{};
    }
}
