#include "serial/uart_driver.h"

#include "serial/serial_state.h"
#include "host/clock.h"
#include "pc/uart_emu.h"

const UartPort uartPortTable[9] = {
    {0, 0},
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

namespace {

// Register offsets from the base address.
constexpr uint16_t rbrThr = 0;    // divisor low while DLAB is set
constexpr uint16_t ier = 1;       // divisor high while DLAB is set
constexpr uint16_t lcr = 3;
constexpr uint16_t mcr = 4;
constexpr uint16_t lsr = 5;
constexpr uint16_t msr = 6;

constexpr uint16_t picCommand = 0x20;
constexpr uint16_t picMask = 0x21;
constexpr uint8_t endOfInterrupt = 0x20;

constexpr uint8_t dlab = 0x80;
constexpr uint8_t lsrThrEmpty = 0x20;
constexpr uint8_t msrCts = 0x10;
constexpr uint8_t msrRing = 0x40;
constexpr uint8_t msrCarrier = 0x80;
constexpr uint8_t mcrDtrRtsOut2 = 0x0B;
constexpr uint8_t mcrDtrRts = 0x03;
constexpr uint8_t mcrOut2 = 0x08;

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;
constexpr int carrierPolls = 1000;
constexpr uint32_t hangUpMs = 1000;
constexpr uint32_t pollStepMs = 10;
constexpr uint32_t carrierStepMs = 1000;

uint8_t reg(uint16_t offset) { return portIn(static_cast<uint16_t>(uart.base + offset)); }
void setReg(uint16_t offset, uint8_t value) {
    portOut(static_cast<uint16_t>(uart.base + offset), value);
}

// IRQ lines 8 to 15 sit on the second controller, which this driver does
// not serve: the first one's mask is left as it is for them.
uint8_t irqBit() { return uart.irq < 8 ? static_cast<uint8_t>(1u << uart.irq) : uint8_t{0}; }

bool hasUart() { return uart.base != 0; }

uint64_t elapsedSince(uint64_t startMs) { return monotonicMs() - startMs; }

uint32_t remaining(uint64_t startMs, uint32_t limitMs) {
    uint64_t spent = elapsedSince(startMs);
    return spent >= limitMs ? 0u : static_cast<uint32_t>(limitMs - spent);
}

uint16_t nextPosition(uint16_t position) {
    return position >= uartRingSize ? uint16_t{0} : static_cast<uint16_t>(position + 1);
}

// Waits for a line or modem status bit, at most limitMs.
bool waitForStatus(uint16_t offset, uint8_t bit, uint32_t limitMs) {
    if (reg(offset) & bit) return true;
    uint64_t start = monotonicMs();
    while ((reg(offset) & bit) == 0) {
        uint32_t left = remaining(start, limitMs);
        if (left == 0) return false;
        waitForInterrupt(left < pollStepMs ? left : pollStepMs);
    }
    return true;
}

// A status bit that never comes (no CTS on a three-wire cable, a dead
// UART) would stall every character, so after one timeout the wait is
// skipped until the bit shows again.
void waitOrGiveUp(uint16_t offset, uint8_t bit, uint32_t limitMs, uint8_t& givenUp) {
    if (givenUp) {
        if (reg(offset) & bit) givenUp = 0;
        return;
    }
    if (!waitForStatus(offset, bit, limitMs)) givenUp = 1;
}

// A caller's XOFF holds the output until XON or any other character, the
// carrier dropping, or xoffHoldMs after the hold began. A hold that ran out
// leaves XOFF ignored until XON or another character comes, so a caller who
// keeps sending XOFF cannot stall every character in turn.
void waitWhileXoff() {
    while (uart.xoffHeld && uartCarrier()) {
        uint32_t left = remaining(uart.xoffSinceMs, uartXoffHoldMs);
        if (left == 0) {
            uart.xoffHeld = 0;
            uart.xoffSpent = 1;
            break;
        }
        // In steps, so a carrier that drops without a word is seen.
        waitForInterrupt(left < carrierStepMs ? left : carrierStepMs);
    }
}

// With the ring full the character is dropped.
void storeReceived(uint8_t c) {
    if (uart.count >= uartRingSize) {
        ++uart.dropped;
        return;
    }
    uart.receiveRing[uart.head] = c;
    uart.head = nextPosition(uart.head);
    ++uart.count;
}

}  // namespace

void uartReset() { uart = UartState{}; }

uint8_t uartLineControl(char parity, uint8_t stopBits, uint8_t dataBits) {
    uint8_t value = 0;
    if (parity == 'E') value |= 0x18;
    else if (parity == 'O') value |= 0x08;
    if (stopBits == 2) value |= 0x04;
    value |= dataBits == 7 ? 0x02 : 0x03;
    return value;
}

bool uartOpen(uint16_t port, uint16_t speed, uint16_t base, uint16_t irq, uint16_t vector,
              uint8_t dataBits, char parity, uint8_t stopBits) {
    if (uart.isOpen) uartClose();
    uart.port = port;
    if (irq != 0) {
        uart.base = base;
        uart.irq = irq;
        uart.vector = vector;
    } else if (port >= 1 && port <= 8) {
        uart.base = uartPortTable[port].base;
        uart.irq = uartPortTable[port].irq;
        uart.vector = static_cast<uint16_t>(uart.irq + 8);
    } else {
        uart.base = 0;
    }
    // A port the table lacks, or a base address of 0: no UART to program,
    // and the port never shows a carrier.
    if (!hasUart()) return true;
    uart.savedLcr = reg(lcr);
    uint8_t control = uartLineControl(parity, stopBits, dataBits);
    setReg(lcr, control);

    uint8_t vectorNumber = static_cast<uint8_t>(uart.vector & 0xFFu);
    uart.savedVector = interruptVector(vectorNumber);
    setInterruptVector(vectorNumber, uartReceiveInterrupt);

    disableInterrupts();
    setReg(lcr, static_cast<uint8_t>(reg(lcr) & 0x7F));
    (void)reg(lsr);
    (void)reg(rbrThr);
    uart.savedMask = portIn(picMask);
    portOut(picMask, static_cast<uint8_t>(uart.savedMask & ~irqBit()));
    uart.savedIer = reg(ier);
    setReg(ier, 0x01);
    setReg(mcr, static_cast<uint8_t>(reg(mcr) | mcrOut2));
    enableInterrupts();

    // A speed of 0 never reaches here (the link does nothing then); guard
    // the division all the same.
    uint16_t divisor = speed == 0 ? uint16_t{0} : static_cast<uint16_t>(115200u / speed);
    setReg(lcr, static_cast<uint8_t>(reg(lcr) | dlab));
    setReg(rbrThr, static_cast<uint8_t>(divisor & 0xFFu));
    setReg(ier, static_cast<uint8_t>(divisor >> 8));
    setReg(lcr, control);
    uart.isOpen = 1;
    return true;
}

void uartClose() {
    if (!uart.isOpen) return;
    disableInterrupts();
    setReg(ier, uart.savedIer);
    setReg(lcr, uart.savedLcr);
    portOut(picMask, uart.savedMask);
    enableInterrupts();
    setInterruptVector(static_cast<uint8_t>(uart.vector & 0xFFu), uart.savedVector);
    uart.isOpen = 0;
}

// One character per interrupt. With the ring full the character is read
// and dropped, so the UART's data-ready condition clears and it can
// interrupt again once the ring has room.
void uartReceiveInterrupt() {
    enableInterrupts();
    uint8_t c = reg(rbrThr);
    if (c == xoff) {
        if (!uart.xoffHeld && !uart.xoffSpent) {
            uart.xoffSinceMs = monotonicMs();
            uart.xoffHeld = 1;
        }
    } else {
        uart.xoffHeld = 0;
        uart.xoffSpent = 0;
        if (c != xon) storeReceived(c);
    }
    disableInterrupts();
    portOut(picCommand, endOfInterrupt);
}

bool uartCharReady() {
    if (uart.count == 0) serviceInterrupts();
    return uart.count != 0;
}

char uartReadChar() {
    uint8_t c = uart.receiveRing[uart.tail];
    uart.tail = nextPosition(uart.tail);
    disableInterrupts();
    --uart.count;
    enableInterrupts();
    return static_cast<char>(c);
}

void uartSendChar(char c) {
    if (!hasUart()) return;
    setReg(mcr, mcrDtrRtsOut2);
    if (uart.ctsFlow) waitOrGiveUp(msr, msrCts, uartCtsWaitMs, uart.ctsGivenUp);
    waitOrGiveUp(lsr, lsrThrEmpty, uartThreWaitMs, uart.threGivenUp);
    waitWhileXoff();
    disableInterrupts();
    setReg(rbrThr, static_cast<uint8_t>(c));
    enableInterrupts();
}

void uartSendText(const std::string& text) {
    for (char c : text) uartSendChar(c);
}

// LF first, then CR.
void uartSendLine(const std::string& text) {
    uartSendText(text);
    uartSendChar('\n');
    uartSendChar('\r');
}

bool uartCarrier() {
    if (!hasUart()) return false;
    for (int i = 0; i < carrierPolls; ++i) {
        if (reg(msr) & msrCarrier) return true;
    }
    return false;
}

bool uartRing() { return hasUart() && (reg(msr) & msrRing) != 0; }

void uartHangUp() {
    if (!hasUart()) return;
    // As for the FOSSIL driver: the lines are held down only while there is
    // a call for the modem to drop.
    const bool hadCarrier = uartCarrier();
    setReg(mcr, 0x00);
    if (hadCarrier) delayMs(hangUpMs);
    setReg(mcr, mcrDtrRts);
}

void uartDrainInput() {
    while (uart.count != 0) (void)uartReadChar();
}
