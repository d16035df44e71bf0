// The emulated FOSSIL driver: buffering, flushing points, XON/XOFF with its
// bound, answers of each function.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "testing/fake_clock.h"
#include "testing/scripted_line.h"

namespace {

// Drives the emulated driver through its register interface and checks what the scripted line saw.
// Time is simulated, so waits of many seconds cost nothing and can be compared exactly.
class FossilEmuTest : public ::testing::Test {
protected:
    void SetUp() override {
        installFakeClock();
        closeAllLines();
        resetFossilEmulation();
        clearIdleFlushHooks();
        installLine(1, &line);
        start = monotonicMs();
    }
    void TearDown() override {
        // The line installed is a member of this fixture, so it is closed here, before the fixture
        // is destroyed.
        closeAllLines();
        resetFossilEmulation();
        clearIdleFlushHooks();
        uninstallFakeClock();
    }
    // The function number goes in AH, its argument in AL and the port in DX, where 0 is COM1. The
    // answer comes back in the same registers.
    FossilRegisters call(uint8_t function, uint8_t al = 0, uint16_t dx = 0) {
        FossilRegisters r;
        r.ax = registerPair(function, al);
        r.dx = dx;
        interrupt14h(r);
        return r;
    }
    void send(const std::string& text) {
        for (char c : text) call(0x01, static_cast<uint8_t>(c));
    }
    uint64_t elapsed() { return monotonicMs() - start; }

    ScriptedLine line;
    uint64_t start = 0;
};

TEST_F(FossilEmuTest, InitialiseAnswersOnlyWhereALineIs) {
    EXPECT_EQ(call(0x04).ax, 0x1954);
    // 0x0400 is simply the AX that was sent, left as it was, where a driver would have put its
    // signature.
    EXPECT_EQ(call(0x04, 0, 1).ax, 0x0400);   // COM2 has no line: no driver
    EXPECT_EQ(call(0x04, 0, 0x00FF).ax, 0x0400);
}

TEST_F(FossilEmuTest, CharactersCollectAndLeaveInOneWrite) {
    send(std::string(3000, 'x'));
    EXPECT_TRUE(line.transmitTimes.empty());
    flushBeforeWait();   // the idle wait's hook
    EXPECT_EQ(line.transmitTimes.size(), 1u);
    EXPECT_EQ(line.sent.size(), 3000u);
}

TEST_F(FossilEmuTest, AFullBufferLeavesWithoutWaiting) {
    send(std::string(20000, 'y'));
    // 20000 is two buffers of 8192 and 3616 more; the rest stays until the flush below makes the
    // third write.
    EXPECT_EQ(line.transmitTimes.size(), 2u);
    flushFossilOutput();
    EXPECT_EQ(line.sent.size(), 20000u);
    EXPECT_EQ(line.transmitTimes.size(), 3u);
}

TEST_F(FossilEmuTest, StatusPeekReceiveAndDtrCallsSendFirst) {
    for (uint8_t function : {uint8_t{0x03}, uint8_t{0x0C}, uint8_t{0x08}, uint8_t{0x06}}) {
        line.sent.clear();
        send("ab");
        // The 1 matters for function 0x06 only, where it raises DTR instead of hanging up.
        call(function, 1);
        EXPECT_EQ(line.sent, "ab") << int(function);
    }
}

// XON and XOFF never reach the receive buffer, so it cannot fill up and
// stop the reading: the bytes read are bounded by its room instead.
TEST_F(FossilEmuTest, AnXoffFloodGoesBackToTheWait) {
    line.flood = "\x13";
    FossilRegisters r = call(0x03);
    EXPECT_EQ(registerHigh(r.ax) & 0x01, 0);   // nothing to read
    EXPECT_LE(line.floodTaken, 4096u);
    call(0x03);
    // The bound is for one call, so a second call may take as much again.
    EXPECT_LE(line.floodTaken, 2 * 4096u);
}

TEST_F(FossilEmuTest, StatusShowsCarrierAndWaitingInput) {
    FossilRegisters r = call(0x03);
    // Bit 7 of the low byte is the carrier, bit 0 of the high byte says that input is waiting.
    EXPECT_EQ(registerLow(r.ax) & 0x80, 0x80);
    EXPECT_EQ(registerHigh(r.ax) & 0x01, 0);
    line.receiveNow("z");
    r = call(0x03);
    EXPECT_EQ(registerHigh(r.ax) & 0x01, 0x01);
    line.carrierAfter(0, false);
    EXPECT_EQ(registerLow(call(0x03).ax) & 0x80, 0);
}

TEST_F(FossilEmuTest, ReceiveWaitsForACharacterAndGivesUpWithoutCarrier) {
    line.receiveAfter(250, "q");
    // The peek returns at once with 0xFFFF when nothing is there; the receive after it is what
    // moves the clock to 250.
    EXPECT_EQ(call(0x0C).ax, 0xFFFF);
    EXPECT_EQ(call(0x02).ax, 'q');
    EXPECT_EQ(elapsed(), 250u);
    line.carrierAfter(100, false);
    EXPECT_EQ(call(0x02).ax & 0x8000, 0x8000);
}

TEST_F(FossilEmuTest, XoffHoldsOutputUntilXon) {
    line.receiveNow("\x13");
    // The peek makes the driver read the line, so the XOFF is in force before any output is
    // queued.
    call(0x0C);
    send("held");
    flushBeforeWait();
    EXPECT_EQ(line.sent, "");
    line.receiveAfter(400, "\x11");
    call(0x08);   // flush, waiting until all is sent
    EXPECT_EQ(line.sent, "held");
    EXPECT_EQ(elapsed(), 400u);
    EXPECT_EQ(call(0x0C).ax, 0xFFFF);   // neither XOFF nor XON is input
}

TEST_F(FossilEmuTest, AnyOtherCharacterReleasesAnXoffAndIsKept) {
    line.receiveNow("\x13");
    call(0x0C);
    send("a");
    line.receiveAfter(90, "k");
    call(0x08);
    EXPECT_EQ(line.sent, "a");
    EXPECT_EQ(elapsed(), 90u);
    EXPECT_EQ(call(0x02).ax, 'k');
}

TEST_F(FossilEmuTest, AnXoffAloneHoldsAtMostThirtySeconds) {
    line.receiveNow("\x13");
    call(0x0C);
    // The buffer holds 8192, so the remaining 808 characters must wait until the hold runs out and
    // the full buffer leaves.
    send(std::string(9000, 'f'));   // fills the buffer: waits for room
    EXPECT_EQ(elapsed(), xoffHoldLimitMs);
    EXPECT_EQ(line.sent.size(), 8192u);
}

TEST_F(FossilEmuTest, RepeatedXoffsHoldOnceUntilXonOrAKey) {
    // One XOFF every 100 ms for 200 seconds, far longer than a single hold may last.
    for (uint32_t ms = 0; ms < 200000; ms += 100) line.receiveAfter(ms, "\x13");
    call(0x0C);
    for (int i = 0; i < 3; ++i) {
        send(std::string(8192, 'f'));   // a full buffer each time
        fakeClock().advanceMs(200);
    }
    // Only the first hold costs its full limit. If each later XOFF began a new one, the second and
    // third buffers would add their own waits to the three steps of 200 ms.
    EXPECT_EQ(elapsed(), xoffHoldLimitMs + 3 * 200);
    flushFossilOutput();
    EXPECT_EQ(line.sent.size(), 3u * 8192u);
    line.receiveNow("k");               // another key: XOFF counts again
    // More of the scheduled XOFFs come due in this step, and after the k they hold output again,
    // so "late" stays in the buffer.
    fakeClock().advanceMs(100);
    EXPECT_EQ(call(0x0C).ax, 'k');
    send("late");
    flushBeforeWait();
    EXPECT_EQ(line.sent.size(), 3u * 8192u);
    EXPECT_EQ(call(0x02).ax, 'k');
}

TEST_F(FossilEmuTest, TheHoldLimitAlsoFreesOutputAtTheNextIdleWait) {
    line.receiveNow("\x13");
    call(0x0C);
    send("late");
    // One millisecond short of the limit still holds; the step to exactly the limit releases.
    fakeClock().advanceMs(xoffHoldLimitMs - 1);
    flushBeforeWait();
    EXPECT_EQ(line.sent, "");
    fakeClock().advanceMs(1);
    flushBeforeWait();
    EXPECT_EQ(line.sent, "late");
}

TEST_F(FossilEmuTest, DtrChangesReachTheLine) {
    call(0x06, 0);
    call(0x06, 1);
    ASSERT_EQ(line.controls.size(), 2u);
    EXPECT_FALSE(line.controls[0].on);
    EXPECT_TRUE(line.controls[1].on);
    // Raising DTR again does not bring the carrier back.
    EXPECT_EQ(registerLow(call(0x03).ax) & 0x80, 0);   // the modem dropped the call
}

TEST_F(FossilEmuTest, LineByteSetsTheLine) {
    // 0xA3 is 101 00 0 11 in bits: 2400, no parity, one stop bit, 8 data bits. 0x1E is 000 11 1
    // 10: 19200, even parity, two stop bits, 7 data bits.
    call(0x00, 0xA3);
    call(0x00, 0x1E);
    ASSERT_EQ(line.settings.size(), 2u);
    EXPECT_EQ(line.settings[0].speed, 2400u);
    EXPECT_EQ(line.settings[0].dataBits, 8);
    EXPECT_EQ(line.settings[0].parity, 'N');
    EXPECT_EQ(line.settings[1].speed, 19200u);
    EXPECT_EQ(line.settings[1].parity, 'E');
    EXPECT_EQ(line.settings[1].stopBits, 2);
    EXPECT_EQ(line.settings[1].dataBits, 7);
}

TEST_F(FossilEmuTest, AFloodOfInputStaysBounded) {
    std::string flood;
    // The multiplier is odd, so the low byte runs through all 256 values, XON and XOFF among them.
    for (uint32_t i = 0; i < (1u << 20); ++i) flood.push_back(static_cast<char>((i * 7919u) & 0xFFu));
    line.receiveNow(flood);
    call(0x0C);
    EXPECT_GT(line.waitingBytes(), 1000000u);   // the rest waits on the line
    size_t taken = 0;
    // The count limit ends the loop even if the input never ran dry.
    while (call(0x0C).ax != 0xFFFF && taken < 2000000) {
        call(0x02);
        ++taken;
    }
    // XON and XOFF are swallowed, 2 of every 256 bytes, so fewer than the 1048576 sent can be
    // read: about 1040000.
    EXPECT_GT(taken, 1000000u);
}

}  // namespace
