// The door's UART driver, register by register, on the emulated 8250/16550
// and 8259 with a scripted line.
#include <gtest/gtest.h>

#include "door/state.h"
#include "serial/serial_state.h"
#include "testing/fake_clock.h"
#include "pc/uart_emu.h"
#include "support/serial_fixture.h"
#include "serial/uart_driver.h"

namespace {

// The 8259 mask before a driver opens: a set bit blocks its IRQ, and 0xB8 has bits 3, 4, 5 and 7
// set. Opening clears one bit and closing must bring this value back.
constexpr uint8_t bootMask = 0xB8;

class UartDriverTest : public SerialFixture {
protected:
    // The zeros for base, IRQ and vector let the driver take its table values for COM2.
    void openComTwo(uint16_t speed = 2400) {
        attach(2);
        uartOpen(2, speed, 0, 0, 0, 8, 'N', 1);
    }
    // Reads the divisor by setting DLAB for a moment. Putting the old line control back matters:
    // with DLAB left on, the first two ports would go on addressing the divisor instead of data
    // and IER.
    uint16_t divisor(uint16_t base) {
        uint8_t lcr = portIn(static_cast<uint16_t>(base + 3));
        portOut(static_cast<uint16_t>(base + 3), static_cast<uint8_t>(lcr | 0x80));
        uint16_t value = static_cast<uint16_t>(portIn(base) | (portIn(static_cast<uint16_t>(base + 1)) << 8));
        portOut(static_cast<uint16_t>(base + 3), lcr);
        return value;
    }
    // The emulated UART takes bytes from the line when the driver looks at
    // the hardware, as the carrier check does.
    void letBytesIn() { (void)uartCarrier(); }
};

TEST_F(UartDriverTest, ComTwoAt2400UsesTheTable) {
    openComTwo();
    EXPECT_EQ(uart.base, 0x2F8);
    EXPECT_EQ(uart.irq, 3);
    EXPECT_EQ(uart.vector, 0x0B);
    // 115200 / 2400 = 48.
    EXPECT_EQ(divisor(0x2F8), 48);
    EXPECT_EQ(portIn(0x21), bootMask & ~0x08);
    EXPECT_EQ(interruptVector(0x0B), &uartReceiveInterrupt);
    EXPECT_EQ(portIn(0x2F9), 0x01);           // received-data interrupt only
    EXPECT_EQ(portIn(0x2FC), 0x0B);           // OUT2 on, DTR and RTS as they were
    EXPECT_EQ(portIn(0x2FB), 0x03);
    ASSERT_FALSE(line.settings.empty());
    EXPECT_EQ(line.settings.back().speed, 2400u);
    EXPECT_EQ(line.settings.back().dataBits, 8);
}

TEST_F(UartDriverTest, DivisorsForTheUsualSpeeds) {
    attach(1);
    // Each divisor is 115200 / speed; 300 gives 384 = 0x180 and so needs the high byte too. The
    // loop opens again without closing, since an open port is closed first.
    const std::pair<uint16_t, uint16_t> cases[] = {{300, 384}, {1200, 96}, {9600, 12},
                                                  {19200, 6}, {38400, 3}, {57600, 2}};
    for (auto [speed, expected] : cases) {
        uartOpen(1, speed, 0, 0, 0, 8, 'N', 1);
        EXPECT_EQ(divisor(0x3F8), expected) << speed;
    }
}

TEST_F(UartDriverTest, AnIrqOverrideReplacesTheTable) {
    attach(4);
    uartOpen(4, 9600, 0x2E8, 5, 0x0D, 8, 'N', 1);
    EXPECT_EQ(uart.base, 0x2E8);
    EXPECT_EQ(uart.irq, 5);
    EXPECT_EQ(interruptVector(0x0D), &uartReceiveInterrupt);
    // The vector of IRQ 3 stays empty: the override replaces the table's choice and is not added
    // to it.
    EXPECT_EQ(interruptVector(0x0B), nullptr);
    EXPECT_EQ(portIn(0x21), bootMask & ~0x20);
}

// Every byte read runs the receive routine, which reads the UART again: a
// flood must not keep that going for as long as it lasts.
TEST_F(UartDriverTest, AFloodGoesBackToTheWait) {
    // XOFFs are acted on and not stored, while "noise" fills the ring, so the two floods take
    // different paths through the receive routine.
    for (const char* flood : {"\x13", "noise"}) {
        resetUartEmulation();
        uartReset();
        line.floodTaken = 0;
        line.flood = flood;
        openComTwo();
        (void)uartCharReady();
        EXPECT_LE(line.floodTaken, 16384u) << flood;   // a few buffers' worth, not all of it
        uartClose();
    }
}

TEST_F(UartDriverTest, LineControlLetters) {
    struct Case { char parity; uint8_t stop; uint8_t data; uint8_t lcr; };
    // Only capital E and O set parity here, unlike the FOSSIL byte: 'e' with 8 bits gives plain
    // 0x03. 'O' with 7 bits is 0x08 + 0x02 = 0x0A, a second stop bit adds 0x04, and 5 data bits
    // are coded as 8.
    const Case cases[] = {{'E', 1, 8, 0x1B}, {'e', 1, 8, 0x03}, {'O', 1, 8, 0x0B},
                          {'o', 2, 7, 0x06}, {'N', 2, 7, 0x06}, {'E', 1, 5, 0x1B},
                          {'O', 1, 7, 0x0A}};
    for (const Case& c : cases)
        EXPECT_EQ(uartLineControl(c.parity, c.stop, c.data), c.lcr) << c.parity << int(c.data);
}

TEST_F(UartDriverTest, CloseRestoresRegistersMaskAndVectorAndLeavesDtr) {
    openComTwo();
    uartClose();
    EXPECT_EQ(portIn(0x21), bootMask);
    EXPECT_EQ(interruptVector(0x0B), nullptr);
    EXPECT_EQ(portIn(0x2F9), 0x00);
    EXPECT_EQ(portIn(0x2FB), 0x03);
    // DTR and RTS stay up, so closing the port does not hang up on the caller.
    EXPECT_EQ(portIn(0x2FC) & 0x03, 0x03);
    EXPECT_FALSE(uart.isOpen);
    uartClose();   // closed: nothing happens
    EXPECT_EQ(portIn(0x21), bootMask);
}

TEST_F(UartDriverTest, OpenWhenOpenClosesFirst) {
    openComTwo();
    uartOpen(2, 9600, 0, 0, 0, 8, 'N', 1);
    // Had the second open skipped the close, it would have saved the opened mask and the driver's
    // own routine as the originals, and the last close would leave both in place.
    EXPECT_EQ(uart.savedMask, bootMask);
    EXPECT_EQ(uart.savedVector, nullptr);
    EXPECT_EQ(divisor(0x2F8), 12);
    uartClose();
    EXPECT_EQ(portIn(0x21), bootMask);
    EXPECT_EQ(interruptVector(0x0B), nullptr);
}

TEST_F(UartDriverTest, ReceivesInArrivalOrderWithoutXonXoff) {
    openComTwo();
    // The literals are split because b and c are hex digits: "\x13b" would read as one longer
    // escape.
    line.receiveNow("a\x13" "b\x11" "c");
    letBytesIn();
    // Five bytes arrived, but XOFF and XON are acted on and stay out of the ring.
    EXPECT_EQ(uart.count, 3);
    std::string got;
    while (uartCharReady()) got += uartReadChar();
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(picInService(), 0);
}

TEST_F(UartDriverTest, CharReadySeesAByteThatJustArrived) {
    openComTwo();
    EXPECT_FALSE(uartCharReady());
    line.receiveNow("q");
    // No letBytesIn needed: asking for a character looks at the hardware itself.
    EXPECT_TRUE(uartCharReady());
    EXPECT_EQ(uartReadChar(), 'q');
}

TEST_F(UartDriverTest, NoInterruptWithoutOut2) {
    openComTwo();
    // Clears OUT2 behind the driver's back, so the byte waits in the UART.
    portOut(0x2FC, 0x03);
    line.receiveNow("x");
    letBytesIn();
    EXPECT_EQ(uart.count, 0);
    uartSendChar('y');   // turns OUT2 back on, and the waiting byte comes in
    EXPECT_EQ(uart.count, 1);
}

TEST_F(UartDriverTest, RingFullDropsTheNewCharacterAndKeepsInterrupting) {
    openComTwo();
    line.receiveNow(std::string(uartRingSize, 'r') + "XYZ");
    for (int i = 0; i < 4; ++i) letBytesIn();
    EXPECT_EQ(uart.count, uartRingSize);
    // X, Y and Z found the ring full; they were still read from the UART and counted, which keeps
    // later bytes coming.
    EXPECT_EQ(uart.dropped, 3u);
    EXPECT_EQ(uartReadChar(), 'r');
    line.receiveNow("!");
    letBytesIn();
    // One read made one free place and '!' took it, so receiving still works after the overflow.
    EXPECT_EQ(uart.count, uartRingSize);
    uartDrainInput();
    EXPECT_EQ(uart.count, 0);
    // The ring wrapped: the newest character is the last one out.
    line.receiveNow("k");
    letBytesIn();
    EXPECT_EQ(uartReadChar(), 'k');
}

TEST_F(UartDriverTest, DrainOnAnEmptyRingChangesNothing) {
    openComTwo();
    uartDrainInput();
    EXPECT_EQ(uart.count, 0);
    EXPECT_EQ(uart.head, uart.tail);
}

TEST_F(UartDriverTest, SendLineIsLfThenCr) {
    openComTwo();
    uartSendLine("ab");
    // Sent bytes collect in the emulated UART until a wait, a control change or this call.
    flushUartOutput();
    EXPECT_EQ(line.sent, "ab\n\r");
}

TEST_F(UartDriverTest, XoffHoldsASendUntilAnotherCharacterArrives) {
    openComTwo();
    line.receiveNow("\x13");
    letBytesIn();
    line.receiveAfter(5000, "k");
    uartSendChar('A');
    EXPECT_EQ(elapsed(), 5000u);
    flushUartOutput();
    EXPECT_EQ(line.sent, "A");
    // The key that ended the hold is kept for the reader, unlike an XON.
    EXPECT_EQ(uartReadChar(), 'k');
}

TEST_F(UartDriverTest, XoffHoldEndsOnXonOrLostCarrier) {
    openComTwo();
    line.receiveNow("\x13");
    letBytesIn();
    line.receiveAfter(1200, "\x11");
    uartSendChar('A');
    EXPECT_EQ(elapsed(), 1200u);
    EXPECT_EQ(uart.count, 0);
    line.receiveNow("\x13");
    letBytesIn();
    line.carrierAfter(700, false);
    uartSendChar('B');
    EXPECT_EQ(elapsed(), 1900u);
}

TEST_F(UartDriverTest, AnXoffAloneHoldsAtMostThirtySeconds) {
    openComTwo();
    line.receiveNow("\x13");
    letBytesIn();
    line.receiveAfter(10000, "\x13\x13");   // more XOFFs do not extend the hold
    uartSendChar('A');
    EXPECT_EQ(elapsed(), uartXoffHoldMs);
    // The flag is dropped when the limit runs out, so 'B' goes without a second hold.
    EXPECT_FALSE(uart.xoffHeld);
    uartSendChar('B');
    EXPECT_EQ(elapsed(), uartXoffHoldMs);
    flushUartOutput();
    EXPECT_EQ(line.sent, "AB");
}

// XOFFs that keep coming must not hold each character in turn for the whole
// limit: once a hold has run out they count only after XON or another key.
TEST_F(UartDriverTest, RepeatedXoffsHoldOnceUntilXonOrAKey) {
    openComTwo();
    for (uint32_t ms = 0; ms < 100000; ms += 100) line.receiveAfter(ms, "\x13");
    for (char c : std::string("0123456789")) {
        uartSendChar(c);
        fakeClock().advanceMs(200);   // time passes between the characters
    }
    // One hold for the first character, then only the ten steps of 200 ms, although XOFFs keep
    // arriving every 100 ms.
    EXPECT_EQ(elapsed(), uartXoffHoldMs + 10 * 200);
    line.receiveNow("\x11");
    fakeClock().advanceMs(200);       // an XON, then XOFF again: a new hold
    uartSendChar('!');
    EXPECT_EQ(elapsed(), 2 * uartXoffHoldMs + 11 * 200);
    flushUartOutput();
    EXPECT_EQ(line.sent, "0123456789!");
    EXPECT_EQ(uart.count, 0);
}

TEST_F(UartDriverTest, ClearToSendWaitIsBounded) {
    openComTwo();
    line.ctsAfter(0, false);
    uartSendChar('A');
    // After the limit the character is sent anyway, and ctsGivenUp spares later ones the wait
    // until CTS is seen again.
    EXPECT_EQ(elapsed(), uartCtsWaitMs);
    uartSendChar('B');   // given up: no second wait
    EXPECT_EQ(elapsed(), uartCtsWaitMs);
    line.ctsAfter(0, true);
    uartSendChar('C');   // seen again: the next loss is waited for anew
    EXPECT_FALSE(uart.ctsGivenUp);
    line.ctsAfter(0, false);
    uartSendChar('D');
    EXPECT_EQ(elapsed(), 2 * uartCtsWaitMs);
    flushUartOutput();
    EXPECT_EQ(line.sent, "ABCD");
}

TEST_F(UartDriverTest, ClearToSendLateStillSends) {
    openComTwo();
    line.ctsAfter(0, false);
    line.ctsAfter(300, true);
    uartSendChar('A');
    EXPECT_GE(elapsed(), 300u);
    EXPECT_LT(elapsed(), 400u);
    EXPECT_FALSE(uart.ctsGivenUp);
}

TEST_F(UartDriverTest, CarrierAndRingFromTheModemStatus) {
    openComTwo();
    EXPECT_TRUE(uartCarrier());
    EXPECT_FALSE(uartRing());
    line.ringAfter(0, true);
    // Taken from the modem status bit, where the FOSSIL client looks for a waiting carriage
    // return.
    EXPECT_TRUE(uartRing());
    line.carrierAfter(0, false);
    EXPECT_FALSE(uartCarrier());
}

TEST_F(UartDriverTest, HangUpDropsDtrRtsOut2ForOneSecond) {
    openComTwo();
    uartSendText("bye");
    uartHangUp();
    EXPECT_EQ(elapsed(), 1000u);
    EXPECT_EQ(line.sent, "bye");
    ASSERT_EQ(line.controls.size(), 4u);
    EXPECT_EQ(line.controls[0].line, "DTR");
    EXPECT_FALSE(line.controls[0].on);
    EXPECT_EQ(line.controls[1].line, "RTS");
    EXPECT_FALSE(line.controls[1].on);
    EXPECT_EQ(line.controls[2].atMs, start + 1000);
    EXPECT_TRUE(line.controls[2].on);
    // OUT2 stays off after the pulse, so receive interrupts are shut out until something turns it
    // on again.
    EXPECT_EQ(portIn(0x2FC), 0x03);
    EXPECT_FALSE(uartCarrier());
}

TEST_F(UartDriverTest, HangUpWithoutCarrierDropsTheLinesWithoutWaiting) {
    openComTwo();
    line.carrierAfter(0, false);
    uartHangUp();
    EXPECT_EQ(elapsed(), 0u);
    ASSERT_EQ(line.controls.size(), 4u);
    EXPECT_FALSE(line.controls[0].on);
    EXPECT_TRUE(line.controls[2].on);
    EXPECT_EQ(portIn(0x2FC), 0x03);
}

TEST_F(UartDriverTest, APortOutsideTheTableHasNoUart) {
    // A line sits at 0x3F8, so a driver that used the passed base after all would show up in
    // line.sent.
    attach(1);
    for (uint16_t port : {uint16_t{0}, uint16_t{9}, uint16_t{200}}) {
        uartOpen(port, 2400, 0x3F8, 0, 4, 8, 'N', 1);   // IRQ 0: the base is not taken
        EXPECT_FALSE(uart.isOpen);
        EXPECT_EQ(portIn(0x21), bootMask);
        EXPECT_FALSE(uartCarrier());
        uartSendLine("x");
        uartHangUp();
        EXPECT_EQ(elapsed(), 0u);
    }
    flushUartOutput();
    EXPECT_EQ(line.sent, "");
}

TEST_F(UartDriverTest, SecondControllerIrqsLeaveTheMaskAlone) {
    attach(1);
    uartOpen(1, 2400, 0x3F8, 10, 0x72, 8, 'N', 1);
    // Port 0x21 masks IRQs 0 to 7 only, so IRQ 10 has no bit there; its vector 0x72 is 0x70 + (10
    // - 8).
    EXPECT_EQ(portIn(0x21), bootMask);
    EXPECT_EQ(interruptVector(0x72), &uartReceiveInterrupt);
    uartClose();
    EXPECT_EQ(interruptVector(0x72), nullptr);
}

TEST_F(UartDriverTest, APortWithoutALineNeverHasACarrier) {
    uartOpen(3, 2400, 0, 0, 0, 8, 'N', 1);
    EXPECT_FALSE(uartCarrier());
    EXPECT_FALSE(uartCharReady());
    // Sending without a line only has to return.
    uartSendLine("nobody");
}

}  // namespace
