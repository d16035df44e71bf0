// The session watch: carrier, the caller's time, the per-minute event pass
// and the incoming-call alert, run from every pass of the key wait.
#include "session/session_watch.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "door/string_table.h"
#include "output/display_files.h"
#include "output/pipeline.h"
#include "host/clock.h"
#include "host/process.h"
#include "pc/keyboard.h"
#include "door/serial_link.h"
#include "session/events.h"
#include "session/status_line.h"
#include "util/clock_text.h"

namespace {

constexpr int32_t warningSeconds = 180;
constexpr int timeWarningEntry = 200;
constexpr uint8_t ringStatusPage = 16;
constexpr int ringSteps = 10;
constexpr uint16_t ringToneHz = 100;
constexpr uint8_t capsBit = 0x40;
constexpr uint8_t numBit = 0x20;
constexpr uint8_t scrollBit = 0x10;

void setFlagBit(uint8_t bit, bool on) {
    uint8_t& flags = keyboardFlags();
    flags = static_cast<uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

void checkCarrier() {
    if (doorConfig.portSpeed != 0 && !carrierPresent() && dropFile.localMode == 0 && session.carrierWatch == 1)
        closeDoor(0, "Lost carrier", true);
    // In a local session the sysop's terminal is the caller's line: once it
    // has gone (closed, or SIGHUP) nobody is left, and a chat (which has no
    // inactivity limit) would keep the node busy for ever.
    if (dropFile.localMode != 0 && session.carrierWatch == 1 &&
        (keyboard().terminalGone() || hangupSignalled()))
        closeDoor(0, "Lost carrier", true);
}

// The caller's allowance less the time on. Both are 32-bit counts that
// wrap.
int32_t timeLeftNow() {
    const int32_t used = secondsUntil(dropFile.logonTime, clockText());
    return static_cast<int32_t>(static_cast<uint32_t>(session.timeLimitSeconds) - static_cast<uint32_t>(used));
}

// The status line shows the minutes left of its last redraw; a minute that
// changes them redraws it, so the figure stays true while no key comes (a
// chat's quiet caller included).
void redrawChangedMinutes() {
    dropFile.timeLeftSeconds = timeLeftNow();
    if (dropFile.statusLineOn != 0 && dropFile.timeLeftSeconds / 60 != session.statusMinutesShown) drawStatusLine();
}

// Once a clock minute: run the next event when its minute has come.
void minutePass() {
    int minute = timeOfDay().minute;
    if (minute == session.lastPollMinute) return;
    if (clockTextShort() == session.nextEventTime && session.lastEventTime != session.nextEventTime) {
        runDueEvent();
        loadNextEvent();
        drawStatusLine();
        if (session.forcedLogoffPending) {
            displayFile(languageTextFile("LOGOFF"));
            closeDoor(0, "Forced logoff", true);
        }
    }
    redrawChangedMinutes();
    session.lastPollMinute = static_cast<uint16_t>(minute);
}

// One light-chase step of the ring alert; true when a local key stops it.
bool ringStep(int step) {
    setBorderColor(step % 2 == 0 ? 255 : 0);
    if (doorConfig.ringSound) speakerTone(ringToneHz);
    switch (step % 3) {
    case 0: setNumLight(true); setScrollLight(false); break;
    case 1: setCapsLight(true); setNumLight(false); break;
    default: setScrollLight(true); setCapsLight(false); break;
    }
    bool keyPressed = keyboard().keyWaiting();
    speakerOff();
    return keyPressed;
}

void ringAlert() {
    if (!dropFile.localMode || !ringDetected() || !doorConfig.ringAlert) return;
    session.statusPage = ringStatusPage;
    drawStatusLine();
    if (doorConfig.ringLights) {
        for (int step = 1; step <= ringSteps; ++step)
            if (ringStep(step)) break;
    }
    setBorderColor(0);
    setCapsLight(false);
    setScrollLight(false);
    setNumLight(false);
}

}  // namespace

void checkTimeLeft() {
    const int32_t left = timeLeftNow();
    dropFile.timeLeftSeconds = left;
    if (left < 1 && session.timeLimitWatch) {
        displayFilePlain(languageTextFile("NOTIME"));
        closeDoor(0, "Usertime expired", true);
    }
    if (left < warningSeconds && session.timeWarningGiven == 0) {
        // Marked first: the warning's own lines may wait at a more prompt,
        // whose key wait checks the time again.
        session.timeWarningGiven = 1;
        printLine("");
        printLine(stringEntry(timeWarningEntry));
        printText(" ");
    }
}

void honourSignals() {
    checkTerminationSignal();
    if (hangupSignalled()) checkCarrier();
}

bool sessionPoll() {
    bool keyWaiting = keyboard().keyWaiting();
    checkCarrier();
    minutePass();
    ringAlert();
    return keyWaiting;
}

std::string languageTextFile(const std::string& name) {
    std::string dir;
    if (dropFile.language < doorConfig.languageTextDir.size()) dir = doorConfig.languageTextDir[dropFile.language];
    return dir + "\\" + name;
}

void setBorderColor(uint8_t colour) {
    setBorder(colour);
}

void setCapsLight(bool on) {
    setFlagBit(capsBit, on);
}

void setNumLight(bool on) {
    setFlagBit(numBit, on);
}

void setScrollLight(bool on) {
    setFlagBit(scrollBit, on);
}
