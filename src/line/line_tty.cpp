// tty:<device>: a serial device. Line settings through termios, DTR and
// RTS through the modem control lines, carrier, ring and clear-to-send read
// from them.
#include "line/line_backings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

}  // namespace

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
    // Opened without waiting for a carrier, and left non-blocking: reads
    // follow a poll, and a write that finds the device's queue full returns
    // and waits for room in the door's one wait.
    return new DeviceLine(fd);
}
