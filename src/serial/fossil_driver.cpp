#include "serial/fossil_driver.h"

#include "serial/serial_state.h"
#include "host/clock.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "host/process.h"
#include "pc/text_screen.h"

namespace {

constexpr uint16_t fossilSignature = 0x1954;
constexpr uint16_t nothingWaiting = 0xFFFF;
constexpr uint8_t carrierBit = 0x80;
constexpr uint32_t dtrDropMs = 600;
constexpr uint32_t modemGuardMs = 3000;
constexpr int escapeAttempts = 3;

void sendChar(uint16_t port, uint8_t c) { fossilCall(0x01, port, c); }

void sendRaw(uint16_t port, const std::string& text) {
    for (char c : text) sendChar(port, static_cast<uint8_t>(c));
}

void setDtr(uint16_t port, bool on) { fossilCall(0x06, port, on ? 1 : 0); }

// The modem must see the escape before the guard time starts, so what the
// driver holds leaves before the door waits.
void waitFor(uint32_t ms) {
    flushBeforeWait();
    delayMs(ms);
}

// Bits 7-5 of the line byte. The FOSSIL definition reads 00h as 19200 and
// 20h as 38400, so 100 runs at 19200 and 150 at 38400 as the BBS's own
// table has them.
struct SpeedCode {
    uint16_t speed;
    uint8_t code;
};
constexpr SpeedCode speedCodes[] = {
    {100, 0x00},  {150, 0x20},  {300, 0x40},   {600, 0x60},   {1200, 0x80},
    {2400, 0xA0}, {4800, 0xC0}, {9600, 0xE0}, {19200, 0x00}, {38400, 0x20},
};

const SpeedCode* speedCodeOf(uint16_t speed) {
    for (const SpeedCode& entry : speedCodes)
        if (entry.speed == speed) return &entry;
    return nullptr;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

void fossilCall(uint8_t function, uint16_t port, uint8_t al, uint16_t bx) {
    fossil.request = FossilRegisters{};
    fossil.request.ax = registerPair(function, al);
    fossil.request.bx = bx;
    fossil.request.dx = port;
    interrupt14h(fossil.request);
}

uint8_t lineSettingsByte(uint16_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
    const SpeedCode* listed = speedCodeOf(speed);
    uint8_t value = listed ? listed->code : 0x00;
    if (parity == 'O' || parity == 'o') value |= 0x08;
    if (parity == 'E' || parity == 'e') value |= 0x18;
    if (stopBits == 2) value |= 0x04;
    if (dataBits >= 5 && dataBits <= 8) value |= static_cast<uint8_t>(dataBits - 5);
    return value;
}

void fossilCheckDriver(uint16_t port) {
    fossilCall(0x04, port, 0, 0);
    if (fossil.request.ax == fossilSignature) return;
    textMode3();
    screenWriteText(padded("TOLVAR BBS 1.0", 76) + "\r\n");
    screenWriteText(std::string(76, '\xC4') + "\r\n");
    screenWriteText("\xFE BBS closed with errors.\r\n");
    screenWriteText("\xFE Fossil driver is not loaded.\r\n");
    // The line's own reason (a serial device that would not open).
    std::string problem = lineProblem(static_cast<int>(port) + 1);
    if (!problem.empty()) screenWriteText("\xFE " + problem + "\r\n");
    // The driver is the COM port's line: a Linux setting the sysop can fix.
    const std::string help = lineSettingHelp(static_cast<int>(port) + 1);
    if (!help.empty()) holdSysopNote(help);
    endProcess(1);
}

bool fossilSpeedListed(uint16_t speed) { return speedCodeOf(speed) != nullptr; }

// A speed the line byte has no code for (57600, 115200 as its low 16 bits)
// would set the port to 19200: the line keeps what it has instead, as a
// port locked in the driver does.
void fossilOpen(uint16_t port, uint16_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
    if (!fossilSpeedListed(speed)) return;
    fossilCall(0x00, port, lineSettingsByte(speed, dataBits, parity, stopBits));
}

bool fossilCharReady(uint16_t port) {
    fossilCall(0x0C, port);
    return fossil.request.ax != nothingWaiting;
}

char fossilReadChar(uint16_t port) {
    fossilCall(0x02, port);
    return static_cast<char>(registerLow(fossil.request.ax));
}

void fossilSendText(uint16_t port, const std::string& text) { sendRaw(port, text); }

void fossilSendLine(uint16_t port, const std::string& text) {
    sendRaw(port, text);
    sendChar(port, '\r');
    sendChar(port, '\n');
}

bool fossilCarrier(uint16_t port) {
    fossilCall(0x03, port);
    return (registerLow(fossil.request.ax) & carrierBit) != 0;
}

// The driver has no ring indicator of its own: a waiting CR is the start of
// the modem's result message.
bool fossilRing(uint16_t port) {
    fossilCall(0x0C, port);
    return fossil.request.ax != nothingWaiting && registerLow(fossil.request.ax) == '\r';
}

void fossilDrain(uint16_t port) { fossilCall(0x08, port); }

bool fossilHangUp(uint16_t port) {
    // DTR is held down long enough for the modem to drop the call; with the
    // carrier already gone there is no call to drop, so no wait is due.
    const bool hadCarrier = fossilCarrier(port);
    setDtr(port, false);
    if (hadCarrier) waitFor(dtrDropMs);
    setDtr(port, true);
    if (fossilCarrier(port)) {
        for (int attempt = 0; attempt < escapeAttempts; ++attempt) {
            sendRaw(port, "+++");
            waitFor(modemGuardMs);
            sendRaw(port, "ATH0\r\n");
            waitFor(modemGuardMs);
            if (!fossilCarrier(port)) break;
        }
    }
    return !fossilCarrier(port);
}
