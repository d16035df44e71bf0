// The SerialLink dispatch by portSpeed and commDriver, and the values
// openLink hands each driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "door/state.h"
#include "serial/serial_state.h"
#include "pc/fossil_emu.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"
#include "door/serial_link.h"
#include "host/idle.h"
#include "line/line_filters.h"
#include "support/serial_fixture.h"

namespace {

// Drives the SerialLink calls against a scripted line. The settings go into the global doorConfig,
// which openLink reads, so configure has to come before it. configure also puts the line format
// back to 8N1, so a test that wants another parity sets it afterwards.
class LinkTest : public SerialFixture {
protected:
    void configure(uint8_t driver, int32_t speed, uint8_t port = 1) {
        doorConfig.commDriver = driver;
        doorConfig.portSpeed = speed;
        doorConfig.comPort = port;
        doorConfig.portDataBits = 8;
        doorConfig.portParity = 'N';
        doorConfig.portStopBits = 1;
    }
    // Either driver may still hold queued output, so both are flushed and a test need not know
    // which one is active. The result is everything since the last line.sent.clear(), not just the
    // latest send.
    std::string sentAfterFlush() {
        flushFossilOutput();
        flushUartOutput();
        return line.sent;
    }
};

TEST_F(LinkTest, NoPortMeansNoCheckAndNothingAnswers) {
    // Speed 0 has to win over the driver choice. With a port configured, driver 1 can end the
    // process in checkFossilDriver, as the last test of this suite shows.
    configure(1, 0);   // FOSSIL asked for, none loaded, no port
    EXPECT_NO_THROW(checkFossilDriver());
    openLink();
    EXPECT_FALSE(charReady());
    EXPECT_FALSE(carrierPresent());
    EXPECT_FALSE(ringDetected());
    EXPECT_EQ(readChar(), 0);
    sendText("x");
    sendLine("y");
    hangUp();
    drainLink();
    closeLink();
}

TEST_F(LinkTest, AnUnknownDriverSendsNothingAndHasNoCarrier) {
    // 1 selects FOSSIL and 2 the UART. The values tried here lie below, just above and far above
    // that pair, so the dispatch must not treat "not 1" as the UART.
    for (uint8_t driver : {uint8_t{0}, uint8_t{3}, uint8_t{200}}) {
        attach(1);
        configure(driver, 2400);
        checkFossilDriver();
        openLink();
        sendLine("lost");
        EXPECT_FALSE(carrierPresent());
        EXPECT_EQ(sentAfterFlush(), "");
    }
}

TEST_F(LinkTest, LineEndsDependOnTheDriver) {
    attach(1);
    configure(1, 2400);
    checkFossilDriver();
    openLink();
    sendLine("");
    sendLine("ab");
    // FOSSIL ends a line with CR LF, the UART driver with LF CR. An empty sendLine still sends its
    // line end, and sendText adds none, which is why "c" and "ab" run together in the second half.
    EXPECT_EQ(sentAfterFlush(), "\r\nab\r\n");
    line.sent.clear();
    configure(2, 2400);
    openLink();
    sendLine("");
    sendText("c");
    sendLine("ab");
    EXPECT_EQ(sentAfterFlush(), "\n\rcab\n\r");
    closeLink();
}

TEST_F(LinkTest, SpeedReachesTheDriversAsItsLow16Bits) {
    attach(1);
    configure(1, 115200);
    EXPECT_TRUE(linkKeepsItsSpeed());
    // 115200 - 65536 = 49664 is what remains in 16 bits. The empty settings list shows that the
    // FOSSIL path then leaves the line's own speed alone.
    openLink();   // 49664 has no code: the line keeps its speed
    EXPECT_TRUE(line.settings.empty());
    configure(1, 38400);
    // 38400 fits in 16 bits and is set as asked. linkKeepsItsSpeed follows doorConfig at once,
    // with no openLink in between.
    EXPECT_FALSE(linkKeepsItsSpeed());
    configure(2, 115200);
    EXPECT_FALSE(linkKeepsItsSpeed());
    openLink();   // divisor 115200 / 49664 = 2
    // The division drops its fraction, 2.3 becoming 2, and 115200 / 2 = 57600. The UART therefore
    // runs at half the configured speed.
    EXPECT_EQ(line.settings.back().speed, 57600u);
    closeLink();
}

TEST_F(LinkTest, LowerCaseParityIsEvenForFossilAndNoneForTheUart) {
    attach(1);
    configure(1, 9600);
    doorConfig.portParity = 'e';
    openLink();
    EXPECT_EQ(line.settings.back().parity, 'E');
    configure(2, 9600);
    // Set again because configure has just put 'N' back. Without this line the expected 'N' below
    // would prove nothing.
    doorConfig.portParity = 'e';
    openLink();
    EXPECT_EQ(line.settings.back().parity, 'N');
    closeLink();
}

TEST_F(LinkTest, UartOverrideTextsCountOnlyWithAnIrq) {
    attach(2);
    configure(2, 2400, 2);
    doorConfig.portBaseText = "$3E8";
    doorConfig.portVectorText = "12";
    openLink();
    EXPECT_EQ(uart.base, 0x2F8);
    // With no IRQ set, both texts are ignored and port 2 gets the usual COM2 values: base 0x2F8
    // and IRQ 3, whose vector is 8 + 3 = 0x0B.
    EXPECT_EQ(uart.vector, 0x0B);
    closeLink();
    doorConfig.portIrq = 4;
    openLink();
    EXPECT_EQ(uart.base, 0x3E8);
    EXPECT_EQ(uart.irq, 4);
    // The vector text is read as decimal 12, while the '$' in the base text marks hexadecimal.
    EXPECT_EQ(uart.vector, 12);
    closeLink();
}

// The override is how the card is wired: the driver listens on that line,
// and the caller's bytes must arrive on it.
TEST_F(LinkTest, AnIrqOverrideStillReceives) {
    struct Wiring { uint8_t port; const char* base; uint8_t irq; const char* vector; };
    // In each row the vector is the IRQ plus 8, as on a PC: 5 gives 13, 7 gives 15, 2 gives 10.
    // The last row also moves port 4 to the base that COM3 normally has.
    const Wiring wirings[] = {{1, "$3F8", 5, "13"}, {2, "$2F8", 7, "15"}, {4, "$3E8", 2, "10"}};
    for (const Wiring& w : wirings) {
        resetUartEmulation();
        attach(w.port);
        configure(2, 2400, w.port);
        doorConfig.portBaseText = w.base;
        doorConfig.portIrq = w.irq;
        doorConfig.portVectorText = w.vector;
        openLink();
        line.receiveNow("k");
        EXPECT_TRUE(charReady()) << int(w.port) << " on IRQ " << int(w.irq);
        EXPECT_EQ(readChar(), 'k');
        sendText("out");
        EXPECT_EQ(sentAfterFlush(), "out");
        closeLink();
        line.sent.clear();
    }
}

TEST_F(LinkTest, CallerCharactersAndRingThroughEitherDriver) {
    attach(1);
    for (uint8_t driver : {uint8_t{1}, uint8_t{2}}) {
        configure(driver, 2400);
        checkFossilDriver();
        openLink();
        line.receiveNow("k");
        EXPECT_TRUE(carrierPresent());
        EXPECT_TRUE(charReady()) << int(driver);
        EXPECT_EQ(readChar(), 'k');
        EXPECT_FALSE(charReady());
        closeLink();
    }
    configure(2, 2400);
    openLink();
    line.ringAfter(0, true);
    EXPECT_TRUE(ringDetected());
    closeLink();
}

TEST_F(LinkTest, HangUpThroughEitherDriverEndsTheCarrier) {
    // Milliseconds per driver. They are compared exactly below, so the clock may advance by
    // nothing but the hang-up's own wait.
    const std::pair<uint8_t, uint64_t> cases[] = {{1, 600}, {2, 1000}};   // DTR held down
    attach(1);
    for (auto [driver, heldMs] : cases) {
        line.carrierAfter(0, true);   // a new call
        // The previous round's changes must go, or controls[0] would still be the DTR drop of the
        // other driver.
        line.controls.clear();
        configure(driver, 2400);
        openLink();
        uint64_t before = now();
        hangUp();
        EXPECT_FALSE(carrierPresent()) << int(driver);
        EXPECT_EQ(now() - before, heldMs) << int(driver);
        ASSERT_FALSE(line.controls.empty());
        EXPECT_EQ(line.controls[0].line, "DTR");
        EXPECT_FALSE(line.controls[0].on);
        closeLink();
    }
}

// The terminal's answer to the charset probe may come in while the wait is
// being set up, and be read there (the UART's receive interrupt before the
// wait, the probe's own look for its time left): the wait then ends at once
// instead of sleeping to the next second.
ScriptedLine* answeringLine = nullptr;
bool answered = false;
// Runs as an idle flush hook and so may be called many times. The flag is set before the answer is
// delivered, so a call that re-enters through receiveNow cannot answer twice. The text is a cursor
// position report for row 1, column 2, which the probe takes as UTF-8.
void answerProbeOnce() {
    if (answered || answeringLine == nullptr) return;
    answered = true;
    answeringLine->receiveNow("\x1b[1;2R");
}

TEST_F(LinkTest, AProbeAnswerTakenInsideTheWaitEndsItAtOnce) {
    for (uint8_t driver : {uint8_t{1}, uint8_t{2}}) {
        for (bool answerBeforeTheDriversLook : {false, true}) {
            SCOPED_TRACE(testing::Message() << "driver " << int(driver) << ", answer first "
                                            << answerBeforeTheDriversLook);
            // Four rounds run inside one test, so hooks, emulations and lines of the previous
            // round are cleared by hand. A hook left over would answer at the wrong moment.
            closeAllLines();
            resetFossilEmulation();
            resetUartEmulation();
            clearIdleFlushHooks();
            line.sent.clear();
            FilteredLine probed(&line, false, false, false, CharsetFrom::notAsked);
            installLine(1, &probed);
            answeringLine = &line;
            answered = false;
            // The moment of registration is what the two variants differ in: before the driver is
            // opened, or after it.
            if (answerBeforeTheDriversLook) addIdleFlushHook(answerProbeOnce);
            configure(driver, 2400);
            checkFossilDriver();
            openLink();
            if (!answerBeforeTheDriversLook) addIdleFlushHook(answerProbeOnce);
            const uint64_t before = now();
            findCallerCharset();
            EXPECT_TRUE(answered);
            EXPECT_EQ(probed.terminal().charsetFrom, CharsetFrom::probe);
            EXPECT_TRUE(callerUsesUtf8());
            // Waiting for the next second could take up to 1000 ms; less than 50 shows that the
            // answer itself ended the wait.
            EXPECT_LT(now() - before, 50u);
            closeLink();
            // probed lives only for this round and was installed by address, so the lines must be
            // closed before it goes out of scope.
            closeAllLines();
            answeringLine = nullptr;
        }
    }
}

TEST_F(LinkTest, AUartNodeWhoseDeviceWillNotOpenRunsWithoutCarrier) {
    setenv("TOLVAR_COM1", "tty:/dev/zorva-missing-device", 1);
    configure(2, 2400);
    checkFossilDriver();
    openLink();
    EXPECT_FALSE(carrierPresent());
    bool named = false;
    // Any row will do, as the test fixes only that the device is named on the screen.
    for (int row = 1; row <= 25; ++row)
        named = named || screenRowText(row).find("/dev/zorva-missing-device") != std::string::npos;
    EXPECT_TRUE(named);
    closeLink();
}

TEST_F(LinkTest, AFossilNodeWhoseDeviceWillNotOpenEndsWithOne) {
    setenv("TOLVAR_COM1", "tty:/dev/zorva-missing-device", 1);
    configure(1, 2400);
    try {
        checkFossilDriver();
        // Reached only if the check returns. The FOSSIL path has to end the process here, before
        // openLink, where the UART path carries on without a carrier.
        FAIL();
    } catch (const ProcessEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
}

}  // namespace
