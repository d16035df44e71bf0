/*
 * Ends a start that cannot go on: banner, rule and message go on a text screen, then the process
 * ends with 1.
 */
#include <string>

#include "attach/attach_node.h"
#include "door/shutdown.h"
#include "host/process.h"
#include "pc/text_screen.h"

namespace {

constexpr int ruleLength = 76;
// CP437 bytes, not UTF-8: a horizontal line here, a solid square below.
constexpr char ruleChar = '\xC4';
constexpr char bulletChar = '\xFE';

}  // namespace

std::string doorKitBanner() {
    return "Zorva Door Kit (FOSSIL/UART build) v" ZORVA_VERSION;
}

void failStartup(const std::string& message, const std::string& help) {
    noteAttachEnding(message);
    // Held before endProcess, since the help is not drawn on this screen; empty help holds
    // nothing.
    if (!help.empty()) holdSysopNote(help);
    textMode3();
    screenWriteText(doorKitBanner() + "\r\n");
    screenWriteText(std::string(ruleLength, ruleChar) + "\r\n");
    screenWriteText(std::string(1, bulletChar) + " " + message + "\r\n");
    endProcess(1);
}
