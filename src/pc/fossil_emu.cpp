// A FOSSIL driver over the COM ports' lines, with receive and transmit
// buffers as resident drivers keep them: sending by character costs no
// system call per character. Output leaves when the transmit buffer is
// full, before every wait, receive or status call, on 08h, on DTR changes,
// before each idle wait and at exit. XON/XOFF from the caller holds output,
// at most xoffHoldLimitMs.
#include "pc/fossil_emu.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/idle.h"
#include "line/line.h"

namespace {

constexpr size_t receiveSize = 4096;
constexpr size_t transmitSize = 8192;
constexpr uint32_t receiveWaitStepMs = 1000;
constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

struct Port {
    std::array<uint8_t, receiveSize> received{};
    size_t head = 0, count = 0;
    // Vectors, not strings: all zeros when empty, so the ports need no
    // code at start-up and no relocation.
    std::vector<uint8_t> transmit;
    std::vector<uint8_t> sending;   // what a write to the line has in hand
    bool xoffHeld = false;
    uint64_t xoffSinceMs = 0;
    bool xoffSpent = false;   // a hold ran out: XOFF is ignored until XON or another character
    bool dtr = true;
    Line* line = nullptr;
    bool lineLooked = false;
    // The modem status as the line last showed it: what 01h answers with,
    // as a resident driver answers from the status its last interrupt left
    // (read anew by every status call, and by a flush of a full buffer;
    // a receive costs no look at the modem lines).
    uint8_t modemSeen = 0;
};

// Laid out by the compiler (zeros): no code runs at start-up and the
// buffers' pages stay untouched until a port is used.
constinit std::array<Port, maxComPorts> ports{};

void exitFlush();

uint8_t modemStatus(Line* line) {
    uint8_t status = 0x08;   // always set by the interface
    if (line->carrier()) status |= 0x80;
    if (line->ring()) status |= 0x40;
    if (line->clearToSend()) status |= 0x10;
    return status;
}

Line* lineOf(int index) {
    Port& p = ports[static_cast<size_t>(index)];
    if (!p.lineLooked) {
        p.lineLooked = true;
        p.line = comLine(index + 1);
        if (p.line) {
            p.modemSeen = modemStatus(p.line);
            watchDescriptor(p.line->inputDescriptor());
            watchDescriptor(p.line->hangupDescriptor());
            addIdleFlushHook(flushFossilOutput);
            static bool exitFlushSet = false;
            if (!exitFlushSet) {
                exitFlushSet = true;
                std::atexit(exitFlush);
            }
        }
    }
    return p.line;
}

void takeByte(Port& p, uint8_t c) {
    if (c == xoff) {
        if (!p.xoffHeld && !p.xoffSpent) {
            p.xoffSinceMs = monotonicMs();
            p.xoffHeld = true;
        }
        return;
    }
    p.xoffHeld = false;
    p.xoffSpent = false;
    if (c == xon) return;
    p.received[(p.head + p.count) % receiveSize] = c;
    ++p.count;
}

// Moves what has arrived into the receive buffer, as far as it has room.
// No more bytes are read than there was room for, also when XON and XOFF
// take some of them out: a caller who sends nothing but XOFF cannot keep
// the door here.
void pump(int index) {
    Port& p = ports[static_cast<size_t>(index)];
    Line* line = lineOf(index);
    if (!line) return;
    uint8_t buffer[512];
    size_t room = receiveSize - p.count;
    while (room > 0) {
        size_t got = line->receive(buffer, room < sizeof buffer ? room : sizeof buffer);
        if (got == 0) break;
        room -= got;
        for (size_t i = 0; i < got; ++i) takeByte(p, buffer[i]);
    }
}

// A hold that ran out leaves XOFF ignored until XON or another character,
// so a caller who keeps sending XOFF cannot stall every buffer in turn.
bool xoffHolding(Port& p) {
    if (!p.xoffHeld) return false;
    if (monotonicMs() - p.xoffSinceMs >= xoffHoldLimitMs) {
        p.xoffHeld = false;
        p.xoffSpent = true;
    }
    return p.xoffHeld;
}

// The buffer is emptied before the write: a write that waits for the caller
// may end the door, whose last flush must not send the same bytes again.
void sendAll(Port& p, Line* line) {
    if (p.transmit.empty()) return;
    p.sending.swap(p.transmit);
    p.transmit.clear();
    if (line) line->transmit(p.sending.data(), p.sending.size());
    p.sending.clear();
}

// At exit whatever is left goes out, held or not.
void exitFlush() {
    for (Port& p : ports) sendAll(p, p.line);
}

// Sends the transmit buffer unless an XOFF holds it. With wait set, an XOFF
// is waited out: until XON or another character, the carrier dropping, or
// the hold limit.
void flushPort(int index, bool wait) {
    Port& p = ports[static_cast<size_t>(index)];
    if (p.transmit.empty()) return;
    Line* line = lineOf(index);
    if (!line) {
        p.transmit.clear();
        return;
    }
    if (wait) pump(index);   // the other callers have just looked
    while (xoffHolding(p)) {
        if (!wait) return;
        if (!line->carrier()) break;
        uint64_t spent = monotonicMs() - p.xoffSinceMs;
        uint32_t left = spent >= xoffHoldLimitMs ? 1u : static_cast<uint32_t>(xoffHoldLimitMs - spent);
        // In steps, so a carrier that drops without a word is seen.
        line->waitInput(left < receiveWaitStepMs ? left : receiveWaitStepMs);
        pump(index);
    }
    sendAll(p, line);
}

uint8_t lineStatus(const Port& p) {
    uint8_t status = 0;
    if (p.count) status |= 0x01;
    if (p.transmit.size() < transmitSize) status |= 0x20;
    if (p.transmit.empty()) status |= 0x40;
    return status;
}


uint16_t portStatus(int index) {
    Port& p = ports[static_cast<size_t>(index)];
    p.modemSeen = modemStatus(lineOf(index));
    return registerPair(lineStatus(p), p.modemSeen);
}

LineSettings decodeLineByte(uint8_t value) {
    static constexpr uint32_t speeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    LineSettings s;
    s.speed = speeds[value >> 5];
    uint8_t parity = static_cast<uint8_t>((value >> 3) & 0x03);
    s.parity = parity == 1 ? 'O' : (parity == 3 ? 'E' : 'N');
    s.stopBits = (value & 0x04) ? 2 : 1;
    s.dataBits = static_cast<uint8_t>(5 + (value & 0x03));
    return s;
}

void setLine(int index, FossilRegisters& regs) {
    flushPort(index, false);
    lineOf(index)->applySettings(decodeLineByte(registerLow(regs.ax)));
    regs.ax = portStatus(index);
}

// A character costs no look at the line: the status comes from the last
// one (a full buffer is flushed, and the line looked at, first).
void transmitChar(int index, FossilRegisters& regs) {
    Port& p = ports[static_cast<size_t>(index)];
    if (p.transmit.capacity() < transmitSize) p.transmit.reserve(transmitSize);
    p.transmit.push_back(registerLow(regs.ax));
    if (p.transmit.size() >= transmitSize) {
        flushPort(index, true);
        regs.ax = portStatus(index);
        return;
    }
    regs.ax = registerPair(lineStatus(p), p.modemSeen);
}

void receiveChar(int index, FossilRegisters& regs) {
    Port& p = ports[static_cast<size_t>(index)];
    Line* line = lineOf(index);
    pump(index);
    flushPort(index, false);
    while (p.count == 0 && line->carrier()) {
        line->waitInput(receiveWaitStepMs);
        pump(index);
    }
    if (p.count == 0) {
        regs.ax = 0x8000;   // timed out: the carrier went while waiting
        return;
    }
    uint8_t c = p.received[p.head];
    p.head = (p.head + 1) % receiveSize;
    --p.count;
    regs.ax = c;
}

void peekChar(int index, FossilRegisters& regs) {
    Port& p = ports[static_cast<size_t>(index)];
    pump(index);
    flushPort(index, false);
    regs.ax = p.count ? p.received[p.head] : 0xFFFF;
}

void setDtr(int index, FossilRegisters& regs) {
    Port& p = ports[static_cast<size_t>(index)];
    bool on = registerLow(regs.ax) != 0;
    // What was sent before a hang-up (its text) goes out first, held or not.
    sendAll(p, lineOf(index));
    if (on != p.dtr) lineOf(index)->setDtr(on);
    p.dtr = on;
}

void flushWaiting(int index) {
    flushPort(index, true);
    Port& p = ports[static_cast<size_t>(index)];
    sendAll(p, lineOf(index));
    lineOf(index)->drainOutput();
}

void initialise(FossilRegisters& regs) {
    regs.ax = 0x1954;
    regs.bx = 0x051B;   // revision 5, functions up to 1Bh
}

}  // namespace

void interrupt14h(FossilRegisters& regs) {
    if (regs.dx >= maxComPorts) return;
    int index = regs.dx;
    if (!lineOf(index)) return;   // no driver on this port
    switch (registerHigh(regs.ax)) {
    case 0x00: setLine(index, regs); break;
    case 0x01: transmitChar(index, regs); break;
    case 0x02: receiveChar(index, regs); break;
    case 0x03: pump(index); flushPort(index, false); regs.ax = portStatus(index); break;
    case 0x04: initialise(regs); break;
    case 0x06: setDtr(index, regs); break;
    case 0x08: flushWaiting(index); break;
    case 0x0C: peekChar(index, regs); break;
    default: break;
    }
}

void resetFossilEmulation() { ports = std::array<Port, maxComPorts>{}; }

void flushFossilOutput() {
    for (int i = 0; i < maxComPorts; ++i) flushPort(i, false);
}
