// Eight UARTs and the first 8259 over the COM ports' lines. Bytes move from
// a line into the UART when the door touches the hardware (register reads,
// halts, the idle wait's pending check); output collects in a transmit
// buffer and leaves in large writes.
#include "pc/uart_emu.h"

#include <array>
#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/idle.h"
#include "line/line.h"

namespace {

constexpr size_t inputQueueSize = 4096;
constexpr size_t transmitFlushSize = 8192;
constexpr unsigned pumpEvery = 64;
constexpr uint8_t bootMask = 0xB8;      // timer, keyboard, cascade and floppy unmasked
constexpr uint8_t bootMcr = 0x03;       // the BBS hands the call over with DTR and RTS up
constexpr uint8_t bootLcr = 0x03;

struct Uart {
    uint16_t base = 0;
    uint8_t irq = 0;
    int com = 0;
    uint8_t ier = 0, lcr = bootLcr, mcr = bootMcr, scratch = 0;
    uint8_t divisorLow = 0, divisorHigh = 0;
    uint8_t rbr = 0;
    bool dataReady = false;
    bool irqLevel = false;
    uint8_t msr = 0;
    std::array<uint8_t, inputQueueSize> queue{};
    size_t queueHead = 0, queueCount = 0;
    std::string transmit;
    std::string sending;      // what a write to the line has in hand
    Line* line = nullptr;
    bool lineLooked = false;
    unsigned readsSincePump = 0;
    LineSettings applied{};
    bool settingsApplied = false;
};

struct Pic {
    uint8_t mask = bootMask;
    uint8_t request = 0;
    uint8_t inService = 0;
};

struct Machine {
    std::array<Uart, maxComPorts> uarts;
    Pic pic;
    std::array<InterruptRoutine, 256> vectors{};
    bool interruptFlag = true;
    bool delivering = false;
    unsigned long delivered = 0;
    unsigned long deliveredAtLastCheck = 0;
};

constexpr uint16_t standardBase[maxComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                               0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t standardIrq[maxComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};

Machine machine;

void powerOn() {
    machine = Machine{};
    for (int i = 0; i < maxComPorts; ++i) {
        machine.uarts[i].base = standardBase[i];
        machine.uarts[i].irq = standardIrq[i];
        machine.uarts[i].com = i + 1;
    }
}

struct PowerOn {
    PowerOn() { powerOn(); }
} powerOnAtStart;

void beforeIdleWait();
void exitFlush() { flushUartOutput(); }

Line* lineOf(Uart& u) {
    if (!u.lineLooked) {
        u.lineLooked = true;
        u.line = comLine(u.com);
        if (u.line) {
            watchDescriptor(u.line->inputDescriptor());
            watchDescriptor(u.line->hangupDescriptor());
            addIdleFlushHook(beforeIdleWait);
            static bool exitFlushSet = false;
            if (!exitFlushSet) {
                exitFlushSet = true;
                std::atexit(exitFlush);
            }
        }
    }
    return u.line;
}

Uart* uartAt(uint16_t port, uint16_t& offset) {
    for (Uart& u : machine.uarts) {
        if (u.base != 0 && port >= u.base && port < u.base + 8u) {
            offset = static_cast<uint16_t>(port - u.base);
            return &u;
        }
    }
    return nullptr;
}

void deliverInterrupts();

// The 8259 here is edge-triggered, as on the PC: a request is latched when
// the UART's interrupt output rises. A card wired to a line of the second
// controller (8 to 15) reaches no controller here.
void updateIrqLevel(Uart& u) {
    bool level = u.dataReady && (u.ier & 0x01) && (u.mcr & 0x08);
    if (level && !u.irqLevel && u.irq < 8) machine.pic.request |= static_cast<uint8_t>(1u << u.irq);
    u.irqLevel = level;
}

void loadReceiver(Uart& u) {
    if (u.dataReady || u.queueCount == 0) return;
    u.rbr = u.queue[u.queueHead];
    u.queueHead = (u.queueHead + 1) % inputQueueSize;
    --u.queueCount;
    u.dataReady = true;
    updateIrqLevel(u);
}

uint8_t modemStatus(Line* line) {
    if (!line) return 0;
    uint8_t status = 0;
    if (line->carrier()) status |= 0xA0;   // DCD and DSR
    if (line->ring()) status |= 0x40;
    if (line->clearToSend()) status |= 0x10;
    return status;
}

void pump(Uart& u, bool force) {
    Line* line = lineOf(u);
    if (!line) return;
    // While the receive routine runs, its reads of the UART take what the
    // queue holds and the line is not read again: bytes that came meanwhile
    // wait for the door's next touch, so a flood (XOFF, noise) cannot keep
    // the routine running for as long as it lasts.
    if (machine.delivering) return;
    // Register reads come by the thousand while the door sends; a line whose
    // look costs a system call is looked at every pumpEvery-th read, and at
    // once on every wait.
    if (!force && line->pollCostsSystemCall() && ++u.readsSincePump < pumpEvery) return;
    u.readsSincePump = 0;
    uint8_t buffer[512];
    while (u.queueCount < inputQueueSize) {
        size_t room = inputQueueSize - u.queueCount;
        size_t got = line->receive(buffer, room < sizeof buffer ? room : sizeof buffer);
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            u.queue[(u.queueHead + u.queueCount) % inputQueueSize] = buffer[i];
            ++u.queueCount;
        }
    }
    u.msr = modemStatus(line);
    loadReceiver(u);
    deliverInterrupts();
}

// Only the UARTs the door has touched: another port's backing (a listen
// waiting for its own caller) is never opened behind the door's back.
void pumpAll(bool force) {
    for (Uart& u : machine.uarts)
        if (u.lineLooked) pump(u, force);
}

int nextDeliverable() {
    uint8_t ready = static_cast<uint8_t>(machine.pic.request & ~machine.pic.mask);
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (machine.pic.inService & bit) return -1;   // it and all below wait
        if (ready & bit) return irq;
    }
    return -1;
}

// Runs the installed routines for every request the mask, the interrupt
// flag and the in-service bits let through.
void deliverInterrupts() {
    if (machine.delivering) return;
    machine.delivering = true;
    while (machine.interruptFlag) {
        int irq = nextDeliverable();
        if (irq < 0) break;
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        machine.pic.request = static_cast<uint8_t>(machine.pic.request & ~bit);
        InterruptRoutine routine = machine.vectors[static_cast<size_t>(irq + 8)];
        if (!routine) continue;
        machine.pic.inService |= bit;
        machine.interruptFlag = false;
        ++machine.delivered;
        routine();
        machine.interruptFlag = true;   // IRET
    }
    machine.delivering = false;
}

// Bytes the receive routine has put in the driver's ring since the last key
// wait must end the next one at once: the door only looks at its ring in
// memory, which no descriptor shows.
void beforeIdleWait() {
    flushUartOutput();
    pumpAll(true);
    if (machine.delivered != machine.deliveredAtLastCheck) wakeThisWait();
    machine.deliveredAtLastCheck = machine.delivered;
}

// The buffer is emptied before the write: a write that waits for the caller
// may end the door, whose last flush must not send the same bytes again.
void flush(Uart& u) {
    if (u.transmit.empty()) return;
    u.sending.swap(u.transmit);
    u.transmit.clear();
    Line* line = lineOf(u);
    if (line) line->transmit(reinterpret_cast<const uint8_t*>(u.sending.data()), u.sending.size());
    u.sending.clear();
}

LineSettings settingsOf(const Uart& u, uint16_t divisor) {
    LineSettings s;
    s.speed = 115200u / divisor;
    s.dataBits = static_cast<uint8_t>(5 + (u.lcr & 0x03));
    s.stopBits = (u.lcr & 0x04) ? 2 : 1;
    s.parity = (u.lcr & 0x08) == 0 ? 'N' : ((u.lcr & 0x10) ? 'E' : 'O');
    return s;
}

// A tty takes the line settings once the divisor is programmed and DLAB is
// clear again.
void applySettings(Uart& u) {
    uint16_t divisor = static_cast<uint16_t>((u.divisorHigh << 8) | u.divisorLow);
    if (divisor == 0 || (u.lcr & 0x80)) return;
    Line* line = lineOf(u);
    if (!line) return;
    LineSettings s = settingsOf(u, divisor);
    if (u.settingsApplied && s.speed == u.applied.speed && s.dataBits == u.applied.dataBits &&
        s.stopBits == u.applied.stopBits && s.parity == u.applied.parity)
        return;
    line->applySettings(s);
    u.applied = s;
    u.settingsApplied = true;
}

void writeModemControl(Uart& u, uint8_t value) {
    uint8_t changed = static_cast<uint8_t>(u.mcr ^ value);
    u.mcr = value;
    Line* line = lineOf(u);
    if (line && (changed & 0x03)) {
        // What was sent before a DTR change (a hang-up text) goes first.
        flush(u);
        if (changed & 0x01) line->setDtr(value & 0x01);
        if (changed & 0x02) line->setRts(value & 0x02);
        u.msr = modemStatus(line);
    }
    updateIrqLevel(u);
    deliverInterrupts();
}

uint8_t readRegister(Uart& u, uint16_t offset) {
    bool dlab = (u.lcr & 0x80) != 0;
    switch (offset) {
    case 0: {
        if (dlab) return u.divisorLow;
        pump(u, false);
        uint8_t c = u.rbr;
        u.dataReady = false;
        updateIrqLevel(u);
        loadReceiver(u);
        return c;
    }
    case 1: return dlab ? u.divisorHigh : u.ier;
    case 2: return u.irqLevel ? 0x04 : 0x01;   // received data, or nothing pending
    case 3: return u.lcr;
    case 4: return u.mcr;
    case 5:
        pump(u, false);
        return static_cast<uint8_t>(0x60 | (u.dataReady ? 0x01 : 0x00));
    case 6:
        pump(u, false);
        return u.msr;
    default: return u.scratch;
    }
}

void writeRegister(Uart& u, uint16_t offset, uint8_t value) {
    bool dlab = (u.lcr & 0x80) != 0;
    switch (offset) {
    case 0:
        if (dlab) {
            u.divisorLow = value;
        } else if (lineOf(u)) {
            u.transmit.push_back(static_cast<char>(value));
            if (u.transmit.size() >= transmitFlushSize) flush(u);
        }
        return;
    case 1:
        if (dlab) {
            u.divisorHigh = value;
        } else {
            u.ier = static_cast<uint8_t>(value & 0x0F);
            updateIrqLevel(u);
            deliverInterrupts();
        }
        return;
    case 3:
        u.lcr = value;
        applySettings(u);
        return;
    case 4: writeModemControl(u, static_cast<uint8_t>(value & 0x1F)); return;
    case 7: u.scratch = value; return;
    default: return;   // FCR and the read-only registers
    }
}

}  // namespace

uint8_t portIn(uint16_t port) {
    if (port == 0x21) return machine.pic.mask;
    if (port == 0x20) return machine.pic.request;
    uint16_t offset = 0;
    Uart* u = uartAt(port, offset);
    return u ? readRegister(*u, offset) : 0xFF;
}

void portOut(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        machine.pic.mask = value;
        deliverInterrupts();
        return;
    }
    if (port == 0x20) {
        // Non-specific end of interrupt: the highest-priority level in service.
        if (value == 0x20) {
            for (int irq = 0; irq < 8; ++irq) {
                uint8_t bit = static_cast<uint8_t>(1u << irq);
                if (machine.pic.inService & bit) {
                    machine.pic.inService = static_cast<uint8_t>(machine.pic.inService & ~bit);
                    break;
                }
            }
            deliverInterrupts();
        }
        return;
    }
    uint16_t offset = 0;
    Uart* u = uartAt(port, offset);
    if (u) writeRegister(*u, offset, value);
}

InterruptRoutine interruptVector(uint8_t vector) { return machine.vectors[vector]; }

void setInterruptVector(uint8_t vector, InterruptRoutine routine) {
    machine.vectors[vector] = routine;
}

void disableInterrupts() { machine.interruptFlag = false; }

void enableInterrupts() {
    machine.interruptFlag = true;
    deliverInterrupts();
}

bool interruptsEnabled() { return machine.interruptFlag; }

void waitForInterrupt(uint32_t maxMs) {
    flushUartOutput();
    unsigned long before = machine.delivered;
    pumpAll(true);
    if (machine.delivered != before || maxMs == 0) return;
    Line* waitOn = nullptr;
    for (Uart& u : machine.uarts) {
        Line* line = u.lineLooked ? u.line : nullptr;
        if (line && (u.mcr & 0x08)) {
            waitOn = line;
            break;
        }
    }
    if (waitOn) waitOn->waitInput(maxMs);
    else delayMs(maxMs);
    pumpAll(true);
}

void serviceInterrupts() { pumpAll(true); }

void resetUartEmulation() { powerOn(); }

void flushUartOutput() {
    for (Uart& u : machine.uarts)
        if (u.lineLooked) flush(u);
}

uint8_t picInService() { return machine.pic.inService; }

void wireUart(int comPort, uint16_t base, uint8_t irq) {
    if (comPort < 1 || comPort > maxComPorts || base == 0) return;
    Uart& card = machine.uarts[static_cast<size_t>(comPort - 1)];
    for (Uart& other : machine.uarts) {
        // Two cards never answer at one address: the one the configuration
        // names takes it.
        if (&other != &card && other.base < base + 8u && base < other.base + 8u) other.base = 0;
    }
    card.base = base;
    card.irq = irq;
    updateIrqLevel(card);
}
