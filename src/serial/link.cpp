#include "serial/link.h"

#include "door/state.h"
#include "host/process.h"
#include "host/cp437.h"
#include "line/line.h"
#include "line/line_filters.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"
#include "serial/fossil_driver.h"
#include "serial/uart_driver.h"
#include "util/numbers.h"

namespace {

enum class Driver { none, fossil, uart };

Driver activeDriver() {
    if (doorConfig.portSpeed == 0) return Driver::none;
    if (doorConfig.commDriver == 1) return Driver::fossil;
    if (doorConfig.commDriver == 2) return Driver::uart;
    return Driver::none;
}

// The FOSSIL driver is addressed from 0 (COM1); a port of 0 wraps as the
// 16-bit register does.
uint16_t fossilPort() {
    return static_cast<uint16_t>(static_cast<unsigned>(doorConfig.comPort) - 1u);
}

// Both drivers take the speed as its low 16 bits (115200 arrives as 49664).
uint16_t speed16() {
    return static_cast<uint16_t>(static_cast<uint32_t>(doorConfig.portSpeed) & 0xFFFFu);
}

uint16_t textWord(const std::string& text) {
    return static_cast<uint16_t>(textToInt(text));
}

// A UART node whose line could not be opened still runs (it never sees a
// carrier), so the sysop learns why here.
void showLineProblem() {
    const std::string help = lineSettingHelp(doorConfig.comPort);
    if (!help.empty()) holdSysopNote(help);
    std::string problem = lineProblem(doorConfig.comPort);
    if (problem.empty()) return;
    screenWriteText("\xFE " + problem + "\r\n");
    reportLineProblem(problem);
}

}  // namespace

void checkFossilDriver() {
    if (activeDriver() == Driver::fossil) fossilCheckDriver(fossilPort());
}

void openLink() {
    switch (activeDriver()) {
    case Driver::fossil:
        fossilOpen(fossilPort(), speed16(), doorConfig.portDataBits, doorConfig.portParity,
                   doorConfig.portStopBits);
        break;
    case Driver::uart:
        // The emulated PC is wired as the configuration says: with an IRQ
        // line given, the port's card sits at that base on that line.
        if (doorConfig.portIrq != 0)
            wireUart(doorConfig.comPort, textWord(doorConfig.portBaseText), doorConfig.portIrq);
        uartOpen(doorConfig.comPort, speed16(), textWord(doorConfig.portBaseText),
                 doorConfig.portIrq, textWord(doorConfig.portVectorText),
                 doorConfig.portDataBits, doorConfig.portParity, doorConfig.portStopBits);
        showLineProblem();
        break;
    case Driver::none:
        break;
    }
}

bool linkKeepsItsSpeed() { return activeDriver() == Driver::fossil && !fossilSpeedListed(speed16()); }

void closeLink() {
    if (activeDriver() == Driver::uart) uartClose();
}

void drainLink() {
    switch (activeDriver()) {
    case Driver::fossil: fossilDrain(fossilPort()); break;
    case Driver::uart: uartDrainInput(); break;
    case Driver::none: break;
    }
}

bool charReady() {
    switch (activeDriver()) {
    case Driver::fossil: return fossilCharReady(fossilPort());
    case Driver::uart: return uartCharReady();
    case Driver::none: return false;
    }
    return false;
}

char readChar() {
    switch (activeDriver()) {
    case Driver::fossil: return fossilReadChar(fossilPort());
    case Driver::uart: return uartReadChar();
    case Driver::none: return 0;
    }
    return 0;
}

void sendText(const std::string& text) {
    switch (activeDriver()) {
    case Driver::fossil: fossilSendText(fossilPort(), text); break;
    case Driver::uart: uartSendText(text); break;
    case Driver::none: break;
    }
}

// The charset of the line behind the configured port: both drivers reach
// COM<comPort>'s line (the FOSSIL by its port number, the UART by the card
// wired for that port).
LineCharset callerCharset() {
    if (activeDriver() == Driver::none) return LineCharset::cp437;
    Line* line = comLine(doorConfig.comPort);
    return line != nullptr ? line->charset() : LineCharset::cp437;
}

void appendDataForCaller(std::string& out, const char* data, size_t length) {
    const bool glyphs = callerCharset() == LineCharset::utf8;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(data[i]);
        if (!isControlByte(c)) out += data[i];
        else if (glyphs) appendGlyphMark(out, c);
        else out += '?';
    }
}

// CR LF through FOSSIL, LF CR through the UART driver.
void sendLine(const std::string& text) {
    switch (activeDriver()) {
    case Driver::fossil: fossilSendLine(fossilPort(), text); break;
    case Driver::uart: uartSendLine(text); break;
    case Driver::none: break;
    }
}

bool carrierPresent() {
    switch (activeDriver()) {
    case Driver::fossil: return fossilCarrier(fossilPort());
    case Driver::uart: return uartCarrier();
    case Driver::none: return false;
    }
    return false;
}

bool ringDetected() {
    switch (activeDriver()) {
    case Driver::fossil: return fossilRing(fossilPort());
    case Driver::uart: return uartRing();
    case Driver::none: return false;
    }
    return false;
}

void hangUp() {
    switch (activeDriver()) {
    case Driver::fossil: fossilHangUp(fossilPort()); break;
    case Driver::uart: uartHangUp(); break;
    case Driver::none: break;
    }
}
