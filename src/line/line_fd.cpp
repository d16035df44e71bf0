// The descriptor line: a caller on descriptors (stdio, fd:, an accepted TCP
// caller), and the base of the serial device. Carrier is the connection
// being open: end of file, hang-up, a broken pipe or SIGHUP drop it, and so
// does lowering DTR.
#include "line/line_backings.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/idle.h"
#include "host/process.h"

namespace {

int writeStallMs = 30000;   // a caller that reads nothing for this long is gone
// A caller who types a key and hangs up at once: the key came first, so the
// carrier stays until it has had time to be read.
constexpr uint64_t lastDataGraceMs = 100;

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

// Real time, also under the fake clock: the waits on a descriptor are.
uint64_t elapsedMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

}  // namespace

bool isSocket(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

DescriptorLine::DescriptorLine(int in, int out, bool owned) : in_(in), out_(out), owned_(owned) {
    watchOut_ = watchableOutput(in, out);
    outIsSocket_ = isSocket(out);
    writeFd_ = out_;
    if (!outIsSocket_) openPrivateWriter();
    terminal_ = isatty(in_) != 0;
    if (terminal_ && tcgetattr(in_, &saved_) == 0) {
        termios raw = saved_;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        restoreTerminal_ = tcsetattr(in_, TCSANOW, &raw) == 0;
    }
}

DescriptorLine::~DescriptorLine() {
    restoreTerminal();
    closePrivateWriter();
    if (owned_) closeDescriptors();
}

size_t DescriptorLine::receive(uint8_t* buffer, size_t max) {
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

bool DescriptorLine::transmit(const uint8_t* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        if (!connected()) return false;
        // A vanished caller is EPIPE: a socket raises no SIGPIPE, and for
        // pipes the process ignores it. A full line answers at once, and
        // the door waits for room in its one wait.
        ssize_t n = writeSome(data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) continue;
        lose();
        return false;
    }
    return true;
}

void DescriptorLine::waitInput(uint32_t maxMs) {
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

void DescriptorLine::setDtr(bool on) {
    if (!on) hangUpConnection();
}

// A caller on a pipe or a terminal who stops reading must not hold the door
// in a write: it writes through a descriptor of its own, opened anew on the
// same pipe or terminal and non-blocking, so that a full line makes the
// write return. Where none can be opened (no /proc, or a terminal's master
// side, which opened anew would be a new terminal), the handed-over
// descriptor is made non-blocking for each write and put back after it.
void DescriptorLine::openPrivateWriter() {
    struct stat st{};
    if (fstat(out_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return;
    int flags = fcntl(out_, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return;
    unsigned ptyNumber = 0;
    int fd = -1;
    if (ioctl(out_, TIOCGPTN, &ptyNumber) != 0) {
        std::string path = "/proc/self/fd/" + std::to_string(out_);
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd >= 0) {
        writeFd_ = fd;
        writeFdOwned_ = true;
    } else {
        nonBlockingPerWrite_ = true;
    }
}

void DescriptorLine::closePrivateWriter() {
    if (!writeFdOwned_) return;
    writeFdOwned_ = false;
    close(writeFd_);
    writeFd_ = out_;
}

ssize_t DescriptorLine::writeSome(const uint8_t* data, size_t length) {
    if (outIsSocket_) return send(out_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!nonBlockingPerWrite_) return write(writeFd_, data, length);
    int flags = fcntl(out_, F_GETFL);
    fcntl(out_, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = write(out_, data, length);
    int error = errno;
    fcntl(out_, F_SETFL, flags);
    errno = error;
    return n;
}

// Until the caller takes more, at most writeStallMs. A signal that ends
// nothing (the sysop's terminal resized) does not cut the wait short; a
// hang-up or a termination request does, so the door never waits on a
// caller who reads nothing while it is asked to end.
bool DescriptorLine::waitWritable() {
    const uint64_t start = elapsedMs();
    for (;;) {
        if (terminationSignal() != 0 || !connected()) return false;
        uint64_t spent = elapsedMs() - start;
        if (spent >= static_cast<uint64_t>(writeStallMs)) return false;
        switch (waitForOutputRoom(writeFd_, static_cast<int>(writeStallMs - static_cast<int>(spent)))) {
        case OutputRoom::ready: return true;
        case OutputRoom::closed: return false;
        case OutputRoom::notYet: break;
        }
    }
}

bool DescriptorLine::connected() {
    if (!closed_ && hangupSignalled()) lose();
    if (!closed_ && endSeen_ && monotonicMs() - lastDataMs_ >= lastDataGraceMs) lose();
    return !closed_;
}

// The caller's side has ended; the carrier goes once the last bytes
// have had their grace.
void DescriptorLine::endOfStream() {
    endSeen_ = true;
    unwatchDescriptor(in_);
    unwatchDescriptor(out_);
    connected();
}

void DescriptorLine::lose() {
    if (closed_) return;
    closed_ = true;
    unwatchDescriptor(in_);
    unwatchDescriptor(out_);
}

void DescriptorLine::hangUpConnection() {
    if (hungUp_) return;
    hungUp_ = true;
    lose();
    restoreTerminal();
    if (isSocket(in_)) shutdown(in_, SHUT_RDWR);
    if (out_ != in_ && isSocket(out_)) shutdown(out_, SHUT_RDWR);
    closeDescriptors();
}

void DescriptorLine::closeDescriptors() {
    closePrivateWriter();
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

void DescriptorLine::restoreTerminal() {
    if (restoreTerminal_) tcsetattr(in_, TCSADRAIN, &saved_);
    restoreTerminal_ = false;
}

void setLineWriteStallMs(int ms) { writeStallMs = ms; }
