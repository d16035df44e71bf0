// The sysop's hot keys: one table of scan codes with what each does while
// getKey waits and while the line chat reads keys.
#include "session/sysop_keys.h"

#include "chat/line_chat.h"
#include "chat/split_chat.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "output/capture.h"
#include "output/pipeline.h"
#include "keys/key_names.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "session/key_input.h"
#include "session/session_watch.h"
#include "session/status_line.h"
#include "util/text.h"

namespace {

constexpr int32_t minutesStep = 300;
constexpr int32_t timeLimitMax = 2147483647;
constexpr uint8_t lastPassedScan = 30;

uint8_t inverted(uint8_t flag) { return flag != 0 ? 0 : 1; }

void captureKey(uint8_t) { toggleCapture(); }

// From the start value 0 the pages run 17 to 22, then 1, then 18 to 22 and
// 1 again.
void stepInfoPage(uint8_t) {
    if (session.infoPageStep > 5) {
        session.infoPageStep = 0;
        session.statusPage = 1;
    } else {
        session.statusPage = static_cast<uint8_t>(17 + session.infoPageStep);
    }
    drawStatusLine();
    session.infoPageStep = static_cast<uint8_t>(session.infoPageStep + 1);
}

void switchEmulation(uint8_t) {
    dropFile.emulation = upperCase(dropFile.emulation) == "ANS" ? "ASC" : "ANS";
}

void toggleFlagS(uint8_t) { dropFile.flagS = inverted(dropFile.flagS); }
void toggleFlagF(uint8_t) { dropFile.flagF = inverted(dropFile.flagF); }
void toggleFlagC(uint8_t) { dropFile.flagC = inverted(dropFile.flagC); }
void toggleDisplayFiles(uint8_t) { session.displayFilesOff = inverted(session.displayFilesOff); }

void hangUpCaller(uint8_t) { closeDoor(0, "Sysop hangup.", true); }
void returnToBbs(uint8_t) { closeDoor(100, "Sysop exit.", false); }

void viewFile(uint8_t) { viewLocalFile(); }
void switchRows(uint8_t) { switchScreenRows(); }
void chatVariantOne(uint8_t) { lineChat(1); }
void chatVariantTwo(uint8_t) { lineChat(2); }
void chatSplit(uint8_t) { splitChat(); }

void addFiveMinutes(uint8_t) {
    if (session.timeLimitSeconds > timeLimitMax - minutesStep) {
        session.timeLimitSeconds = timeLimitMax;
    } else {
        session.timeLimitSeconds += minutesStep;
    }
    checkTimeLeft();
    drawStatusLine();
}

// No lower bound: the limit wraps as a 32-bit value would, computed without
// signed overflow.
void takeFiveMinutes(uint8_t) {
    const uint32_t limit = static_cast<uint32_t>(session.timeLimitSeconds);
    session.timeLimitSeconds = static_cast<int32_t>(limit - static_cast<uint32_t>(minutesStep));
    checkTimeLeft();
    drawStatusLine();
}

// Shift-F1 to Shift-F10 are macros 1 to 10, Ctrl-F1 to Ctrl-F10 11 to 20.
void sendMacro(uint8_t scanCode) {
    const std::string& macro = doorConfig.sysopMacros[static_cast<size_t>(scanCode - scanShiftF1)];
    if (!macro.empty()) printText(macro);
}

void selectStatusPage(uint8_t scanCode) {
    session.statusPage = static_cast<uint8_t>(scanCode - scanAlt1 + 1);
}

void toggleStatusLineKey(uint8_t) { toggleStatusLine(); }

using KeyAction = void (*)(uint8_t scanCode);

// What getKey does after the action.
enum class AfterKey : uint8_t {
    goesOn,        // the wait goes on
    returnsZero,
    returnsCr,     // after a chat, so a line input ends
};

struct SysopKey {
    uint8_t firstScan;
    uint8_t lastScan;
    KeyAction whileWaiting;   // nullptr: no action in getKey
    KeyAction inChat;         // nullptr: no action in the line chat
    AfterKey after;
    bool endsChat;            // F1 in the line chat: the key becomes Escape
};

constexpr SysopKey sysopKeyMap[] = {
    {scanAlt('q'), scanAlt('q'), captureKey, captureKey, AfterKey::goesOn, false},
    {scanAlt('i'), scanAlt('i'), stepInfoPage, nullptr, AfterKey::goesOn, false},
    {scanAlt('a'), scanAlt('a'), switchEmulation, switchEmulation, AfterKey::goesOn, false},
    {scanAlt('s'), scanAlt('s'), nullptr, toggleFlagS, AfterKey::returnsZero, false},
    {scanAlt('f'), scanAlt('f'), toggleFlagF, toggleFlagF, AfterKey::goesOn, false},
    {scanAlt('g'), scanAlt('g'), toggleDisplayFiles, nullptr, AfterKey::goesOn, false},
    {scanAlt('h'), scanAlt('h'), hangUpCaller, hangUpCaller, AfterKey::returnsZero, false},
    {scanAlt('x'), scanAlt('x'), returnToBbs, returnToBbs, AfterKey::returnsZero, false},
    {scanAlt('c'), scanAlt('c'), toggleFlagC, toggleFlagC, AfterKey::goesOn, false},
    {scanAlt('v'), scanAlt('v'), viewFile, viewFile, AfterKey::returnsZero, false},
    {scanAlt('m'), scanAlt('m'), switchRows, nullptr, AfterKey::goesOn, false},
    {scanF1, scanF1, chatVariantOne, nullptr, AfterKey::returnsCr, true},
    {scanF2, scanF2, chatVariantTwo, nullptr, AfterKey::returnsCr, false},
    {scanF3, scanF3, chatSplit, nullptr, AfterKey::returnsCr, false},
    {scanF7, scanF7, toggleFlagC, nullptr, AfterKey::goesOn, false},
    {scanF10, scanF10, toggleStatusLineKey, toggleStatusLineKey, AfterKey::goesOn, false},
    {scanUp, scanUp, raiseArrow, nullptr, AfterKey::returnsZero, false},
    {scanLeft, scanLeft, raiseArrow, nullptr, AfterKey::returnsZero, false},
    {scanRight, scanRight, raiseArrow, nullptr, AfterKey::returnsZero, false},
    {scanDown, scanDown, raiseArrow, nullptr, AfterKey::returnsZero, false},
    {scanPageUp, scanPageUp, addFiveMinutes, addFiveMinutes, AfterKey::returnsZero, false},
    {scanPageDown, scanPageDown, takeFiveMinutes, takeFiveMinutes, AfterKey::returnsZero, false},
    {scanShiftF1, scanCtrlF10, sendMacro, sendMacro, AfterKey::returnsZero, false},   // Shift-F1..F10, Ctrl-F1..F10
    {scanAlt1, scanAlt0, selectStatusPage, selectStatusPage, AfterKey::goesOn, false},
};

const SysopKey* findSysopKey(uint8_t scanCode) {
    for (const SysopKey& entry : sysopKeyMap) {
        if (scanCode >= entry.firstScan && scanCode <= entry.lastScan) return &entry;
    }
    return nullptr;
}

// A key without an action ends the wait with its scan code when that is a
// control-key value (Shift-Tab gives 15), else with 0.
uint8_t unmappedKey(uint8_t scanCode) {
    return scanCode >= 1 && scanCode <= lastPassedScan ? scanCode : 0;
}

// The arrow keys' flags, by scan code.
struct ArrowScan {
    uint8_t scanCode;
    uint8_t ArrowFlags::*flag;
};
constexpr ArrowScan arrowScans[] = {
    {scanUp, &ArrowFlags::up},
    {scanDown, &ArrowFlags::down},
    {scanLeft, &ArrowFlags::left},
    {scanRight, &ArrowFlags::right},
};

}  // namespace

void raiseArrow(uint8_t scanCode) {
    for (const ArrowScan& a : arrowScans)
        if (a.scanCode == scanCode) arrows.*a.flag = 1;
}

void dispatchSysopKey(uint8_t scanCode, KeyPass& pass) {
    const SysopKey* entry = findSysopKey(scanCode);
    if (entry == nullptr || entry->whileWaiting == nullptr) {
        pass.key = entry == nullptr ? unmappedKey(scanCode) : 0;
        return;
    }
    entry->whileWaiting(scanCode);
    switch (entry->after) {
    case AfterKey::goesOn:
        pass.key = 0;
        pass.done = false;
        break;
    case AfterKey::returnsZero:
        pass.key = 0;
        break;
    case AfterKey::returnsCr:
        pass.key = enterKey;
        break;
    }
}

namespace {

// A local key in a chat: an extended key does its chat action and gives 0,
// or Escape when it ends the chat (F1).
uint8_t chatLocalKey(uint8_t key) {
    if (key != 0) return key;
    const uint8_t scanCode = keyboard().readKey();
    const SysopKey* entry = findSysopKey(scanCode);
    if (entry != nullptr && entry->inChat != nullptr) entry->inChat(scanCode);
    drawStatusLine();
    return entry != nullptr && entry->endsChat ? escapeKey : 0;
}

}  // namespace

uint8_t chatKey() {
    session.lineCount = 1;
    const uint8_t key = waitForKey();
    if (session.inputSource != 1) return key;
    return chatLocalKey(key);
}

uint8_t chatKeyFromKeyboard() {
    session.lineCount = 1;
    session.inputSource = 1;
    return chatLocalKey(keyboard().readKey());
}

// F10. The cursor keeps its screen row: the window gains or loses the two
// status rows above it.
void toggleStatusLine() {
    const int column = windowX();
    const int row = windowY();
    if (dropFile.statusLineOn != 0) {
        dropFile.statusLineOn = 0;
        session.lineCount = 0;
        clearStatusLine();
        setWindow(1, 1, screenColumns, session.screenRows);
        gotoWindowXY(column, row + 2);
    } else {
        dropFile.statusLineOn = 1;
        session.lineCount = 2;
        setWindow(1, 3, screenColumns, session.screenRows);
        drawStatusLine();
        gotoWindowXY(column, row - 2);
    }
}
