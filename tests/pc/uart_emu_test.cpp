// The emulated UART and 8259: when a byte raises the interrupt, what the end
// of interrupt does, what the transmit buffer sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/idle.h"
#include "line/line.h"
#include "testing/fake_clock.h"
#include "testing/scripted_line.h"
#include "pc/uart_emu.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
// Plain globals, because the interrupt vector takes a bare function with no context to pass; SetUp
// puts both back before each test.
std::string taken;
bool sendEoi = true;

// A minimal receive routine: one byte per interrupt.
void routine() {
    // Reading the data register takes the byte out of the UART; the 0x20 written to port 0x20 is
    // the end of interrupt that lets the 8259 deliver the next one.
    taken.push_back(static_cast<char>(portIn(com1)));
    if (sendEoi) portOut(0x20, 0x20);
}

class UartEmuTest : public ::testing::Test {
protected:
    void SetUp() override {
        installFakeClock();
        closeAllLines();
        resetUartEmulation();
        clearIdleFlushHooks();
        installLine(1, &line);
        taken.clear();
        sendEoi = true;
        setInterruptVector(0x0C, routine);
    }
    void TearDown() override {
        closeAllLines();
        resetUartEmulation();
        clearIdleFlushHooks();
        uninstallFakeClock();
    }
    // The defaults open each gate: received-data interrupt in the IER, OUT2 (0x08) in the MCR, and
    // bit 4 of the 8259 mask clear for IRQ 4.
    void arm(uint8_t ier = 0x01, uint8_t mcr = 0x0B, uint8_t mask = 0xA8) {
        portOut(com1 + 1, ier);
        portOut(com1 + 4, mcr);
        portOut(0x21, mask);
    }
    // Reading the modem status gives the emulation its chance to take in bytes and deliver
    // interrupts; the value itself is not wanted.
    void look() { (void)portIn(com1 + 6); }

    ScriptedLine line;
};

TEST_F(UartEmuTest, AByteRunsTheRoutineWhenEverythingAllowsIt) {
    arm();
    line.receiveNow("hi");
    look();
    EXPECT_EQ(taken, "hi");
    EXPECT_EQ(picInService(), 0);
}

TEST_F(UartEmuTest, EachGateHoldsTheInterruptBack) {
    struct Case { const char* what; uint8_t ier, mcr, mask; };
    // Each case shuts one gate: 0x03 is 0x0B without OUT2, and 0xB8 is 0xA8 with bit 4 set.
    const Case cases[] = {{"IER off", 0x00, 0x0B, 0xA8},
                          {"OUT2 off", 0x01, 0x03, 0xA8},
                          {"masked", 0x01, 0x0B, 0xB8}};
    for (const Case& c : cases) {
        SetUp();
        arm(c.ier, c.mcr, c.mask);
        line.receiveNow("x");
        look();
        EXPECT_EQ(taken, "") << c.what;
        EXPECT_EQ(portIn(com1 + 5) & 0x01, 0x01) << c.what;   // the byte waits in the UART
        arm();   // opened: the waiting byte now interrupts
        look();
        EXPECT_EQ(taken, "x") << c.what;
    }
}

TEST_F(UartEmuTest, InterruptFlagDefersDelivery) {
    arm();
    disableInterrupts();
    line.receiveNow("d");
    look();
    EXPECT_EQ(taken, "");
    // Enabling delivers what is pending by itself, with no further look at a port.
    enableInterrupts();
    EXPECT_EQ(taken, "d");
}

TEST_F(UartEmuTest, WithoutEndOfInterruptTheLineStaysBlocked) {
    arm();
    sendEoi = false;
    line.receiveNow("ab");
    look();
    EXPECT_EQ(taken, "a");
    EXPECT_EQ(picInService(), 0x10);
    // Done by hand, as the routine sends none: the in-service bit for IRQ 4 clears and the waiting
    // 'b' interrupts at once.
    portOut(0x20, 0x20);
    EXPECT_EQ(taken, "ab");
}

TEST_F(UartEmuTest, WaitForInterruptReturnsWhenAByteComes) {
    arm();
    uint64_t start = monotonicMs();
    line.receiveAfter(40, "w");
    waitForInterrupt(1000);
    EXPECT_EQ(taken, "w");
    EXPECT_EQ(monotonicMs() - start, 40u);
    waitForInterrupt(300);
    // The first wait ended early at 40 ms, the second ran its full 300 with nothing arriving: 40 +
    // 300.
    EXPECT_EQ(monotonicMs() - start, 340u);
}

TEST_F(UartEmuTest, DivisorLatchAndLineSettings) {
    portOut(com1 + 3, 0x80 | 0x1A);   // DLAB, even parity, 7 bits
    // With DLAB set the first two ports hold the divisor: 115200 / 12 = 9600, high byte 0.
    portOut(com1, 12);
    portOut(com1 + 1, 0);
    EXPECT_TRUE(line.settings.empty());   // not while DLAB is set
    portOut(com1 + 3, 0x1A);
    ASSERT_EQ(line.settings.size(), 1u);
    EXPECT_EQ(line.settings[0].speed, 9600u);
    EXPECT_EQ(line.settings[0].parity, 'E');
    EXPECT_EQ(line.settings[0].dataBits, 7);
    EXPECT_EQ(portIn(com1 + 1), 0);   // IER untouched by the latch
}

TEST_F(UartEmuTest, TransmitCollectsUntilAWaitOrAControlChange) {
    for (char c : std::string("abc")) portOut(com1, static_cast<uint8_t>(c));
    EXPECT_TRUE(line.transmitTimes.empty());
    // The transmitter reports itself empty even while bytes are still collected, so a sender is
    // not held up.
    EXPECT_EQ(portIn(com1 + 5) & 0x20, 0x20);
    portOut(com1 + 4, 0x00);   // DTR down: what was sent goes first
    EXPECT_EQ(line.sent, "abc");
    ASSERT_FALSE(line.controls.empty());
    EXPECT_EQ(line.controls[0].line, "DTR");
}

TEST_F(UartEmuTest, ModemStatusFollowsTheLine) {
    EXPECT_EQ(portIn(com1 + 6) & 0xF0, 0xB0);   // DCD, DSR, CTS
    line.ringAfter(0, true);
    EXPECT_EQ(portIn(com1 + 6) & 0x40, 0x40);
    line.carrierAfter(0, false);
    EXPECT_EQ(portIn(com1 + 6) & 0x80, 0);
    EXPECT_EQ(portIn(0x2F8 + 6), 0);   // COM2 has no line: no carrier ever
}

TEST_F(UartEmuTest, WaitsNeverOpenAPortTheDoorDidNotTouch) {
    setenv("TOLVAR_COM2", "tty:/dev/zorva-untouched", 1);
    arm();
    waitForInterrupt(10);
    flushUartOutput();
    // An attempt to open this device would leave a problem text, so the empty string shows none
    // was made.
    EXPECT_EQ(lineProblem(2), "");
    (void)portIn(0x2F8 + 6);   // the door looks at COM2: now it opens
    EXPECT_NE(lineProblem(2), "");
    unsetenv("TOLVAR_COM2");
}

}  // namespace
