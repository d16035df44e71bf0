// The bulletin's caller for an export is an ANSI caller on a FOSSIL port:
// the bytes that reach its line are the bytes every ANSI caller receives,
// because they come from the same layout through the same print
// operations, translator and driver.
#include "app/bulletin_export.h"

#include "app/report_layout.h"
#include "door/state.h"
#include "line/line.h"
#include "output/local_screen.h"
#include "pc/fossil_emu.h"
#include "util/clock_text.h"

namespace {

constexpr int exportComPort = 1;
constexpr uint8_t fossilDriver = 1;
constexpr int32_t exportSpeed = 38400;

}  // namespace

CallerTerminal KeptLine::terminal() {
    CallerTerminal told;
    told.charset = kind;
    told.charsetFrom = CharsetFrom::port;
    return told;
}

bool KeptLine::transmit(const uint8_t* data, size_t length) {
    bytes.append(reinterpret_cast<const char*>(data), length);
    return true;
}

void becomeAnsiCaller(Line& line) {
    doorConfig.commDriver = fossilDriver;
    doorConfig.comPort = exportComPort;
    doorConfig.portSpeed = exportSpeed;
    dropFile.emulation = "ANS";
    dropFile.localMode = 0;
    dropFile.captureOn = 0;
    dropFile.statusLineOn = 0;
    dropFile.pageLength = bulletinScreenRows;
    session.screenRows = bulletinScreenRows;
    session.pausing = 0;
    session.lineCount = 1;
    resetAnsiState();
    textMode3(bulletinScreenRows);
    resetFossilEmulation();
    installLine(exportComPort, &line);
}

void leaveAnsiCaller() {
    installLine(exportComPort, nullptr);
    resetFossilEmulation();
}

void renderBulletin(ExportedBulletin& bulletin, Charset charset) {
    // Static: the emulated port keeps a pointer to its line until reset.
    static KeptLine line;
    line.bytes.clear();
    line.kind = charset;
    bulletin.charset = charset;
    becomeAnsiCaller(line);
    bulletin.generated = isoTimestamp();
    bulletin.boardName = doorConfig.boardName;
    printReportHeader(bulletin.period.title);
    printRanking(bulletin.list);
    printTotals(bulletin.totals);
    flushFossilOutput();
    bulletin.stream = line.bytes;
    for (int row = 1; row <= bulletinScreenRows; ++row) readScreenRow(row, bulletin.screen[row - 1]);
    bulletin.blinkEnabled = textScreen().blinkEnabled;
    leaveAnsiCaller();
}
