// The two status rows at the top of the sysop's screen: written cell by
// cell with their own attributes, so the door's window below never moves.
#include "session/status_line.h"

#include <limits>

#include "door/state.h"
#include "host/clock.h"
#include "host/memory.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"
#include "session/events.h"
#include "session/sysop_keys.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

constexpr size_t statusWidth = screenColumns;
constexpr int passwordField = 30;

uint8_t statusAttribute() {
    return static_cast<uint8_t>(doorConfig.statusForeground + 16 * doorConfig.statusBackground);
}

// The background gets 8 added, which sets the blink bit: the alert blinks.
uint8_t alertAttribute() {
    return static_cast<uint8_t>(doorConfig.statusAlertForeground +
                                16 * (doorConfig.statusBackground + 8));
}

// The alert's colours without the blink.
uint8_t noticeAttribute() {
    return static_cast<uint8_t>((alertAttribute() & 0x0F) + 16 * (doorConfig.statusBackground & 7));
}

// A note too long for the row keeps its head ("Capture off:") and its tail,
// where the file's name and the cause stand; the middle of the path gives way.
std::string noticeRow(const std::string& text) {
    const std::string row = " " + text;
    if (row.size() <= statusWidth) return row;
    const size_t headEnd = row.find(": ");
    const std::string head = headEnd != std::string::npos && headEnd < statusWidth / 2 ? row.substr(0, headEnd + 2) : " ";
    const std::string gap = "...";
    return head + gap + row.substr(row.size() - (statusWidth - head.size() - gap.size()));
}

std::string blanks(size_t count) { return std::string(count, ' '); }

std::string fit(const std::string& text, int width) { return fitWidth(text, width, true); }

std::string freeText() { return longToText(freeHeapKilobytes(), 0) + "k"; }

std::string letter(bool set, char upper) {
    return std::string(1, set ? upper : static_cast<char>(upper - 'A' + 'a'));
}

// Cut at the last column and padded to it, so every page leaves a whole row.
std::string wholeRow(std::string row) {
    row.resize(statusWidth, ' ');
    return row;
}

std::string userRow() {
    return " User:" + fit(dropFile.userName, 30) + "     Time:" +
           longToText(dropFile.timeLeftSeconds / 60, 10) + "        Flags: " + "[" +
           letter(dropFile.emulation == "ANS", 'A') + letter(dropFile.flagS != 0, 'S') +
           letter(dropFile.flagC != 0, 'C') + letter(dropFile.captureOn != 0, 'Q') +
           letter(dropFile.flagFInitial != 0 || dropFile.flagF != 0, 'F') + "-] ";
}

std::string location() { return " Location:" + fit(dropFile.userLocation, 30); }

std::string transferFigure(double bytes, int32_t files) {
    return fit(realToText(bytes, 0) + "(" + longToText(files, 0) + ")", 16);
}

// One asterisk per character of the password; the password itself never
// reaches the screen.
std::string maskedPassword() {
    size_t stars = dropFile.userPassword.size();
    if (stars > static_cast<size_t>(passwordField)) stars = passwordField;
    return std::string(stars, '*') + blanks(passwordField - stars);
}

// The caller's terminal as the line found it, after the page length on
// page 9: type, window, charset and how it was found.
std::string terminalText() {
    if (dropFile.localMode != 0 || doorConfig.portSpeed == 0) return "";
    const CallerTerminal t = callerTerminal();
    std::string text = "  Terminal: ";
    if (!t.type.empty()) text += t.type + " ";
    if (t.columns != 0 && t.rows != 0) text += std::to_string(t.columns) + "x" + std::to_string(t.rows) + " ";
    return text + charsetName(t.charset) + " (" + charsetFromName(t.charsetFrom) + ")";
}

std::string pageRow(uint8_t page) {
    switch (page) {
    case 1:
        return location() + " Heap memory: " + fit(freeText(), 10) + blanks(13) + blanks(3);
    case 2:
        return location() + " UL:" + transferFigure(dropFile.uploadBytes, dropFile.uploadFiles) +
               " DL:" + transferFigure(dropFile.downloadBytes, dropFile.downloadFiles);
    case 3:
        return location() + " Next event:" + fit(nextEventText(), 28);
    case 4:
        return location() + " ConfAxx: [" + fit(dropFile.confAccess, 3) + "] Securitylevel: [" +
               intToText(dropFile.security, 3) + "]    ";
    case 9:
        return std::string(" Hidden: ") + (dropFile.hiddenUser != 0 ? "Yes" : "No ") + " Lines:" +
               intToText(dropFile.pageLength, 3) + terminalText();
    case 10:
        return " Password:" + maskedPassword() + " Heap memory: " + fit(freeText(), 10) + blanks(16);
    case 16:
        return blanks(40) + " Heap memory: " + fit(freeText(), 10) + blanks(16);
    default:
        return location() + blanks(23) + fit(freeText(), 10);
    }
}

void drawRows() {
    const uint8_t status = statusAttribute();
    const uint8_t alert = alertAttribute();
    gotoWindowXY(1, 1);
    writeStatusText(status, wholeRow(userRow()));
    session.statusMinutesShown = dropFile.timeLeftSeconds / 60;
    gotoWindowXY(1, 2);
    if (!sysopNotice.text.empty() && monotonicMs() >= sysopNotice.untilMs) sysopNotice.text.clear();
    if (!sysopNotice.text.empty()) {
        // A note stands in for the page while it is fresh.
        writeStatusText(noticeAttribute(), wholeRow(noticeRow(sysopNotice.text)));
    } else {
        writeStatusText(status, wholeRow(pageRow(session.statusPage)));
    }
    if (session.statusPage == 16) {
        gotoWindowXY(1, 2);
        writeStatusText(alert, " INCOMMING CALL!");
    }
    gotoWindowXY(7, 1);
    if (dropFile.userPaged != 0) writeStatusText(alert, fit(dropFile.userName, 30));
}

}  // namespace

void drawStatusLine() {
    setCursorShape(CursorShape::hidden);
    if (dropFile.statusLineOn != 0) {
        const uint8_t attribute = textAttribute();
        const int column = windowX();
        const int row = windowY();
        setWindow(1, 1, screenColumns, session.screenRows);
        setBlinkEnabled(true);
        drawRows();
        setWindow(1, 3, screenColumns, session.screenRows);
        setCursorShape(CursorShape::normal);
        gotoWindowXY(column, row);
        setTextAttribute(attribute);
    }
    setCursorShape(CursorShape::normal);
}

void clearStatusLine() {
    const uint8_t attribute = textAttribute();
    setWindow(1, 1, screenColumns, session.screenRows);
    printLocal("@X00" + blanks(statusWidth));
    printLocal("@X00" + blanks(statusWidth));
    if (dropFile.statusLineOn != 0) setWindow(1, 3, screenColumns, session.screenRows);
    setTextAttribute(attribute);
}

// One cell at a time at the cursor; at the window's right edge the cursor
// stays, so the rest of a long text lands on the last column.
void writeStatusText(uint8_t attribute, const std::string& text) {
    for (char c : text) {
        writeCellAtCursor(static_cast<uint8_t>(c), attribute);
        if (windowX() < windowWidth()) gotoWindowXY(windowX() + 1, windowY());
    }
}

int32_t freeHeapKilobytes() {
    const int64_t kilobytes = freeHeapBytes() / 1024;
    if (kilobytes > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (kilobytes < 0) return 0;
    return static_cast<int32_t>(kilobytes);
}
