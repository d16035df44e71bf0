/*
 * Builds the node's state as key=value lines from the drop file, the configuration and the
 * session. sessionInfoText puts the caller, line, times and activity first and ends with
 * callerTerminalInfo, which can also be called alone. Nothing here changes the shared state. User
 * name and line text are converted from CP437 to UTF-8 on the way out.
 */
#include "session/session_info.h"

#include "door/state.h"
#include "host/cp437.h"
#include "host/process.h"
#include "door/serial_link.h"
#include "util/clock_text.h"

namespace {

struct ActivityWord {
    Activity activity;
    const char* word;
};

constexpr ActivityWord activityWords[] = {
    {Activity::startUp, "start-up"},     {Activity::bulletin, "bulletin"},   {Activity::prompt, "prompt"},
    {Activity::lineChat, "line chat"},   {Activity::splitChat, "split chat"}, {Activity::display, "display"},
    {Activity::ending, "ending"},
};

// The FOSSIL and UART drivers by the configuration's driver byte.
const char* driverName(uint8_t driver) {
    return driver == 2 ? "UART" : "FOSSIL";
}

// Port 2 with driver byte 2 and no TOLVAR_COM2 in the environment gives "COM2 UART (not set)".
std::string lineText() {
    if (dropFile.localMode != 0 || doorConfig.portSpeed == 0) return "local";
    const std::string port = std::to_string(doorConfig.comPort);
    const std::string backing = environmentValue(("TOLVAR_COM" + port).c_str());
    return "COM" + port + " " + driverName(doorConfig.commDriver) + " " + (backing.empty() ? "(not set)" : backing);
}


}  // namespace

const char* activityName() {
    for (const ActivityWord& entry : activityWords)
        if (entry.activity == session.activity) return entry.word;
    // Reached when an activity has no entry in activityWords.
    return "start-up";
}

std::string sessionInfoText() {
    std::string text;
    text += "caller=" + cp437TextToUtf8(dropFile.userName) + "\n";
    text += "line=" + cp437TextToUtf8(lineText()) + "\n";
    if (!dropFile.logonTime.empty()) {
        // Time on is worked out now, while time left is the figure the session watch last stored.
        // Both drop the odd seconds: 179 becomes 2.
        text += "time_on=" + std::to_string(secondsUntil(dropFile.logonTime, clockText()) / 60) + "\n";
        text += "time_left=" + std::to_string(dropFile.timeLeftSeconds / 60) + "\n";
    }
    text += std::string("doing=") + activityName() + "\n";
    text += callerTerminalInfo();
    return text;
}

std::string callerTerminalInfo() {
    if (dropFile.localMode != 0 || doorConfig.portSpeed == 0) return "";
    const CallerTerminal t = callerTerminal();
    std::string text;
    if (!t.type.empty()) text += "terminal=" + t.type + "\n";
    // Left out unless both sizes are known, so no half window such as 80x0 appears.
    if (t.columns != 0 && t.rows != 0)
        text += "window=" + std::to_string(t.columns) + "x" + std::to_string(t.rows) + "\n";
    text += std::string("charset=") + charsetName(t.charset) + "\n";
    text += std::string("charset_from=") + charsetFromName(t.charsetFrom) + "\n";
    return text;
}
