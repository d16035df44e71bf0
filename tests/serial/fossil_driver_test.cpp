// The door's FOSSIL client on the emulated interrupt-14h driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "door/state.h"
#include "serial/serial_state.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "pc/text_screen.h"
#include "serial/fossil_driver.h"
#include "support/serial_fixture.h"

namespace {

struct LineByteCase {
    uint16_t speed;
    uint8_t dataBits;
    char parity;
    uint8_t stopBits;
    uint8_t expected;
};

TEST(LineSettingsByte, EncodesSpeedParityStopAndDataBits) {
    // Bits 7-5 hold the speed code, 4-3 the parity, 2 the second stop bit, 1-0 the data bits less
    // five: 2400 8N1 is 101 00 0 11 = 0xA3. Parity letters count in either case and 'x' gives
    // none. 57600 gets the same 000 as 19200, so the byte alone cannot tell them apart; 100 baud
    // and 9 data bits both come out as zero bits.
    const LineByteCase cases[] = {
        {2400, 8, 'N', 1, 0xA3}, {19200, 8, 'N', 1, 0x03}, {57600, 8, 'N', 1, 0x03},
        {9600, 8, 'e', 1, 0xFB}, {9600, 7, 'E', 1, 0xFA}, {1200, 7, 'o', 2, 0x8E},
        {300, 5, 'N', 1, 0x40}, {150, 6, 'x', 2, 0x25}, {100, 9, 'N', 1, 0x00},
        {4800, 8, 'N', 2, 0xC7}, {600, 8, 'n', 1, 0x63}, {38400, 8, 'N', 1, 0x23},
        {38400, 7, 'E', 1, 0x3A},
    };
    for (const LineByteCase& c : cases) {
        EXPECT_EQ(lineSettingsByte(c.speed, c.dataBits, c.parity, c.stopBits), c.expected)
            << c.speed << " " << int(c.dataBits) << c.parity << int(c.stopBits);
    }
}

class FossilDriverTest : public SerialFixture {};

TEST_F(FossilDriverTest, EveryCallOnComOneAddressesPortZero) {
    // attach counts COM ports from 1 while the driver calls count from 0, and DX must carry the
    // latter.
    attach(1);
    fossilCheckDriver(0);
    EXPECT_EQ(fossil.request.dx, 0);
    fossilOpen(0, 2400, 8, 'N', 1);
    EXPECT_EQ(fossil.request.dx, 0);
    fossilSendLine(0, "hi");
    EXPECT_EQ(fossil.request.dx, 0);
    EXPECT_TRUE(fossilCarrier(0));
    EXPECT_EQ(fossil.request.dx, 0);
    fossilDrain(0);
    // CR then LF here; uartSendLine sends them the other way round.
    EXPECT_EQ(line.sent, "hi\r\n");
    ASSERT_EQ(line.settings.size(), 1u);
    EXPECT_EQ(line.settings[0].speed, 2400u);
    EXPECT_EQ(line.settings[0].parity, 'N');
    EXPECT_EQ(line.drains, 1u);
}

// 57600 and 115200 (as its low 16 bits, 49664) have no code: the call that
// would set the port to 19200 is not made.
TEST_F(FossilDriverTest, ASpeedWithoutACodeLeavesTheLineAsItIs) {
    attach(1);
    for (uint16_t speed : {uint16_t{57600}, uint16_t{49664}, uint16_t{14400}}) {
        EXPECT_FALSE(fossilSpeedListed(speed)) << speed;
        fossilOpen(0, speed, 8, 'N', 1);
    }
    // A settings call would have been recorded, so the three refused speeds left the port
    // untouched.
    EXPECT_TRUE(line.settings.empty());
    for (uint16_t speed : {uint16_t{100}, uint16_t{150}, uint16_t{19200}, uint16_t{38400}})
        EXPECT_TRUE(fossilSpeedListed(speed)) << speed;
    // 38400 shares code 001 with 150 in the settings byte, yet the line must end up at 38400.
    fossilOpen(0, 38400, 8, 'N', 1);
    ASSERT_EQ(line.settings.size(), 1u);
    EXPECT_EQ(line.settings[0].speed, 38400u);
}

TEST_F(FossilDriverTest, LowerCaseEvenParityReachesTheLine) {
    attach(2);
    fossilOpen(1, 9600, 7, 'e', 2);
    ASSERT_EQ(line.settings.size(), 1u);
    EXPECT_EQ(line.settings[0].parity, 'E');
    EXPECT_EQ(line.settings[0].dataBits, 7);
    EXPECT_EQ(line.settings[0].stopBits, 2);
    EXPECT_EQ(line.settings[0].speed, 9600u);
}

TEST_F(FossilDriverTest, ReadsWhatTheCallerSent) {
    attach(1);
    EXPECT_FALSE(fossilCharReady(0));
    line.receiveNow("ok");
    EXPECT_TRUE(fossilCharReady(0));
    EXPECT_EQ(fossilReadChar(0), 'o');
    EXPECT_EQ(fossilReadChar(0), 'k');
    EXPECT_FALSE(fossilCharReady(0));
}

TEST_F(FossilDriverTest, RingIsACarriageReturnWaitingAndLeavesItThere) {
    attach(1);
    line.receiveNow("2");
    // Only a carriage return at the head of the input counts, and '2' is waiting there.
    EXPECT_FALSE(fossilRing(0));
    EXPECT_EQ(fossilReadChar(0), '2');
    EXPECT_FALSE(fossilRing(0));   // nothing waiting
    line.receiveNow("\rRING\r");
    EXPECT_TRUE(fossilRing(0));
    // Asked twice because the look must not take the character; the read below still gets it.
    EXPECT_TRUE(fossilRing(0));
    EXPECT_EQ(fossilReadChar(0), '\r');
    EXPECT_EQ(fossilReadChar(0), 'R');
}

TEST_F(FossilDriverTest, HangUpOnTheDtrPulseTakes600Ms) {
    attach(1);
    fossilSendText(0, "bye");
    // The scripted line drops carrier with DTR unless told otherwise, so the pulse alone ends the
    // call.
    EXPECT_TRUE(fossilHangUp(0));
    EXPECT_EQ(elapsed(), 600u);
    EXPECT_EQ(line.sent, "bye");   // sent before DTR went down, no escape
    ASSERT_EQ(line.controls.size(), 2u);
    EXPECT_FALSE(line.controls[0].on);
    EXPECT_EQ(line.controls[0].atMs, start);
    EXPECT_TRUE(line.controls[1].on);
    EXPECT_EQ(line.controls[1].atMs, start + 600);
    ASSERT_FALSE(line.transmitTimes.empty());
    // Sent at the start and not after the 600 ms pulse: text still collected when DTR falls would
    // be lost to the caller.
    EXPECT_EQ(line.transmitTimes[0], start);
}

// A lost carrier leaves no call to drop: DTR still pulses, without the wait,
// so the session's end is not held up.
TEST_F(FossilDriverTest, HangUpWithoutCarrierPulsesDtrAtOnce) {
    attach(1);
    line.carrierAfter(0, false);
    EXPECT_TRUE(fossilHangUp(0));
    EXPECT_EQ(elapsed(), 0u);
    ASSERT_EQ(line.controls.size(), 2u);
    EXPECT_FALSE(line.controls[0].on);
    EXPECT_TRUE(line.controls[1].on);
    EXPECT_EQ(line.sent, "");   // no escapes either
}

TEST_F(FossilDriverTest, AModemThatNeverDropsGetsThreeEscapesIn18600Ms) {
    attach(1);
    line.dropCarrierOnDtr = false;
    EXPECT_FALSE(fossilHangUp(0));
    // 600 ms of DTR pulse, then three rounds of 6000: 3000 after each "+++" and 3000 after each
    // ATH0.
    EXPECT_EQ(elapsed(), 18600u);
    EXPECT_EQ(line.sent, "+++ATH0\r\n+++ATH0\r\n+++ATH0\r\n");
    // Each "+++" is on the line before its guard time begins.
    ASSERT_GE(line.transmitTimes.size(), 6u);
    EXPECT_EQ(line.transmitTimes[0], start + 600);
    EXPECT_EQ(line.transmitTimes[1], start + 3600);
}

TEST_F(FossilDriverTest, EscapesStopOnceTheModemHangsUp) {
    attach(1);
    line.dropCarrierOnDtr = false;
    line.dropCarrierOnText = "ATH0\r\n";
    // Carrier is looked at after a full round, so one escape costs 600 + 6000 = 6600 ms and no
    // second one is sent.
    EXPECT_TRUE(fossilHangUp(0));
    EXPECT_EQ(line.sent, "+++ATH0\r\n");
    EXPECT_EQ(elapsed(), 6600u);
}

TEST_F(FossilDriverTest, MissingDriverShowsFourLinesAndEndsWithOne) {
    screenWriteText("left over");
    uint32_t resets = textScreen().textModeResets;
    try {
        fossilCheckDriver(0);
        // Reached only if no ProcessEnd was thrown; the exception stands for the program's exit
        // and carries its code.
        FAIL() << "the check returned without a driver";
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_EQ(textScreen().textModeResets, resets + 1);
    // Only the width of row 1 is checked, so its wording is free to change.
    EXPECT_EQ(screenRowText(1).size(), 80u);
    EXPECT_EQ(screenRowText(2).substr(0, 77), std::string(76, '\xC4') + " ");
    EXPECT_EQ(screenRowText(3).substr(0, 25), "\xFE BBS closed with errors.");
    EXPECT_EQ(screenRowText(4).substr(0, 30), "\xFE Fossil driver is not loaded.");
    EXPECT_EQ(screenRowText(5), std::string(80, ' '));
}

TEST_F(FossilDriverTest, ADriverOnAnotherPortDoesNotAnswer) {
    // A line on COM2 must not make the check for port 0 succeed.
    attach(2);
    EXPECT_THROW(fossilCheckDriver(0), ProcessEnd);
}

TEST_F(FossilDriverTest, ASerialDeviceThatWillNotOpenIsNamed) {
    setenv("TOLVAR_COM1", "tty:/dev/zorva-no-such-port", 1);
    try {
        fossilCheckDriver(0);
        FAIL() << "the check returned without a device";
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_EQ(screenRowText(4).substr(0, 30), "\xFE Fossil driver is not loaded.");
    // The device name may stand anywhere in the row, one below the usual message, which a missing
    // driver leaves blank.
    EXPECT_NE(screenRowText(5).find("/dev/zorva-no-such-port"), std::string::npos)
        << screenRowText(5);
}

}  // namespace
