#include "door/serial_link.h"

#include "door/state.h"
#include "host/cp437.h"
#include "host/idle.h"
#include "host/process.h"
#include "line/line.h"
#include "line/line_filters.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"
#include "serial/fossil_driver.h"
#include "serial/uart_driver.h"
#include "util/numbers.h"

namespace {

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

void openFossil() {
    fossilOpen(fossilPort(), speed16(), doorConfig.portDataBits, doorConfig.portParity,
               doorConfig.portStopBits);
}

void openUart() {
    // The emulated PC is wired as the configuration says: with an IRQ
    // line given, the port's card sits at that base on that line.
    if (doorConfig.portIrq != 0)
        wireUart(doorConfig.comPort, textWord(doorConfig.portBaseText), doorConfig.portIrq);
    uartOpen(doorConfig.comPort, speed16(), textWord(doorConfig.portBaseText),
             doorConfig.portIrq, textWord(doorConfig.portVectorText),
             doorConfig.portDataBits, doorConfig.portParity, doorConfig.portStopBits);
    showLineProblem();
}

// What each of the link's operations does on each driver. The FOSSIL driver
// is addressed by port on every call and stays loaded when the door leaves;
// the UART driver keeps the port it opened and puts the port back on close.
struct DriverOps {
    void (*check)();
    void (*open)();
    void (*close)();
    void (*drain)();
    bool (*charReady)();
    char (*readChar)();
    void (*sendText)(const std::string& text);
    void (*sendLine)(const std::string& text);   // CR LF through FOSSIL, LF CR through the UART driver
    bool (*carrier)();
    bool (*ring)();
    void (*hangUp)();
    bool (*keepsItsSpeed)();   // the line stays at the speed it has
};

constexpr DriverOps noDriver = {
    .check = [] {},
    .open = [] {},
    .close = [] {},
    .drain = [] {},
    .charReady = [] { return false; },
    .readChar = [] { return char{0}; },
    .sendText = [](const std::string&) {},
    .sendLine = [](const std::string&) {},
    .carrier = [] { return false; },
    .ring = [] { return false; },
    .hangUp = [] {},
    .keepsItsSpeed = [] { return false; },
};

constexpr DriverOps fossilDriver = {
    .check = [] { fossilCheckDriver(fossilPort()); },
    .open = openFossil,
    .close = [] {},
    .drain = [] { fossilDrain(fossilPort()); },
    .charReady = [] { return fossilCharReady(fossilPort()); },
    .readChar = [] { return fossilReadChar(fossilPort()); },
    .sendText = [](const std::string& text) { fossilSendText(fossilPort(), text); },
    .sendLine = [](const std::string& text) { fossilSendLine(fossilPort(), text); },
    .carrier = [] { return fossilCarrier(fossilPort()); },
    .ring = [] { return fossilRing(fossilPort()); },
    .hangUp = [] { fossilHangUp(fossilPort()); },
    .keepsItsSpeed = [] { return !fossilSpeedListed(speed16()); },
};

constexpr DriverOps uartDriver = {
    .check = [] {},
    .open = openUart,
    .close = uartClose,
    .drain = uartDrainInput,
    .charReady = uartCharReady,
    .readChar = uartReadChar,
    .sendText = uartSendText,
    .sendLine = uartSendLine,
    .carrier = uartCarrier,
    .ring = uartRing,
    .hangUp = uartHangUp,
    .keepsItsSpeed = [] { return false; },
};

// The driver CONFIG names; none without a port speed or with a driver
// number the door does not know.
const DriverOps& activeDriver() {
    if (doorConfig.portSpeed == 0) return noDriver;
    if (doorConfig.commDriver == 1) return fossilDriver;
    if (doorConfig.commDriver == 2) return uartDriver;
    return noDriver;
}

Line* callerLine() {
    if (&activeDriver() == &noDriver || dropFile.localMode != 0) return nullptr;
    return comLine(doorConfig.comPort);
}

// The line whose probe the wait is timed by.
Line* probingLine = nullptr;

// The probe's time left. An answer the wait itself took in (the UART's
// receive in a flush hook, this look) has settled the probe, and drained
// the line the wait would watch for it: the wait then ends at once.
int probeMsLeft() {
    if (probingLine == nullptr) return -1;
    const int left = probingLine->terminalProbeMsLeft();
    return left < 0 ? 0 : left;
}

}  // namespace

CallerTerminal callerTerminal() {
    Line* line = callerLine();
    return line ? line->terminal() : CallerTerminal{};
}

bool callerUsesUtf8() {
    return callerTerminal().charset == Charset::utf8;
}

void findCallerCharset() {
    Line* line = callerLine();
    if (line == nullptr || !line->startTerminalProbe()) return;
    // The wait's timer forgets the line however the wait ends (the
    // session may end inside it).
    struct Probing {
        explicit Probing(Line* line) { probingLine = line; }
        ~Probing() { probingLine = nullptr; }
        Probing(const Probing&) = delete;
        Probing& operator=(const Probing&) = delete;
    } probing(line);
    addIdleTimer(probeMsLeft);
    // Without the sysop's keys: they wait for the session, and one already
    // typed would keep the wait from blocking.
    while (carrierPresent() && line->terminalProbeMsLeft() >= 0) idleWaitWithoutKeys();
}

void checkFossilDriver() { activeDriver().check(); }
void openLink() { activeDriver().open(); }
bool linkKeepsItsSpeed() { return activeDriver().keepsItsSpeed(); }
void closeLink() { activeDriver().close(); }
void drainLink() { activeDriver().drain(); }
bool charReady() { return activeDriver().charReady(); }
char readChar() { return activeDriver().readChar(); }
void sendText(const std::string& text) { activeDriver().sendText(text); }
void sendLine(const std::string& text) { activeDriver().sendLine(text); }
bool carrierPresent() { return activeDriver().carrier(); }
bool ringDetected() { return activeDriver().ring(); }
void hangUp() { activeDriver().hangUp(); }

void appendDataForCaller(std::string& out, const char* data, size_t length) {
    const bool glyphs = callerUsesUtf8();
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(data[i]);
        if (!isControlByte(c)) out += data[i];
        else if (glyphs) appendGlyphMark(out, c);
        else out += '?';
    }
}
