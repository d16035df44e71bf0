// Key input: the door's heartbeat wait, the application's key read with the
// caller's arrow sequences and the sysop's hot keys, and the edited line.
#include "session/key_input.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "keys/key_names.h"
#include "output/pipeline.h"
#include "host/clock.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "door/serial_link.h"
#include "session/session_watch.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"

namespace {

constexpr uint8_t fromKeyboard = 1;
constexpr uint8_t fromCaller = 2;
constexpr uint32_t inactivityMinuteChanges = 5;
constexpr size_t longestText = 255;

// The bytes after a caller's Escape. A local extended key that turns up in
// between is taken whole, so its scan code is not read later as a key.
uint8_t nextSequenceByte() {
    uint8_t byte = waitForKey();
    if (session.inputSource == fromKeyboard && byte == 0) keyboard().readKey();
    return byte;
}

// ESC [ A/B/C/D from the caller raise an arrow flag; every Escape yields 0.
void readCallerSequence() {
    if (nextSequenceByte() != '[') return;
    switch (nextSequenceByte()) {
    case 'A': arrows.up = 1; break;
    case 'B': arrows.down = 1; break;
    case 'C': arrows.right = 1; break;
    case 'D': arrows.left = 1; break;
    default: break;
    }
}

// A local extended key: the sysop-key dispatch acts on it; only a result
// of 1 to 30 survives as a key (Shift-Tab gives 15).
void handleLocalExtended(KeyPass& pass) {
    uint8_t scanCode = keyboard().readKey();
    pass.key = scanCode;
    dispatchSysopKey(scanCode, pass);
    drawStatusLine();
    if (pass.key < 1 || pass.key > 30) pass.key = 0;
}

}  // namespace

uint8_t waitForKey() {
    uint32_t minuteChanges = 0;
    int lastMinute = 0;
    for (;;) {
        int minute = timeOfDay().minute;
        if (minute != lastMinute) {
            ++minuteChanges;
            lastMinute = minute;
            if (minuteChanges > inactivityMinuteChanges) closeDoor(0, "User timeout", true);
        }
        checkTimeLeft();
        if (charReady() && carrierPresent()) {
            uint8_t byte = static_cast<uint8_t>(readChar());
            session.inputSource = fromCaller;
            return byte;
        }
        if (sessionPoll()) {
            uint8_t key = keyboard().readKey();
            session.inputSource = fromKeyboard;
            return key;
        }
        // Nothing this pass: block until a byte, a key or the next second.
        idleWait();
    }
}

uint8_t getKey() {
    session.lineCount = 1;
    KeyPass pass;
    do {
        pass = KeyPass{};
        arrows = ArrowFlags{};
        pass.key = waitForKey();
        if (session.inputSource == fromCaller) {
            if (pass.key == escapeKey) {
                readCallerSequence();
                pass.key = 0;
            }
        } else if (pass.key == 0) {
            handleLocalExtended(pass);
        }
        if (pass.key == escapeKey || pass.key == bellKey) pass.key = 0;
    } while (!pass.done);
    return pass.key;
}

std::string lineInput(uint16_t maximum) {
    // A text never holds more than 255 characters.
    size_t limit = maximum < longestText ? maximum : longestText;
    std::string line;
    for (;;) {
        uint8_t key = getKey();
        if (key == 0) continue;
        if (key == enterKey) break;
        if (key == backspaceKey) {
            if (!line.empty()) {
                printRaw("\b \b");
                line.pop_back();
            }
        } else if (line.size() < limit) {
            line.push_back(static_cast<char>(key));
            printRaw(std::string(1, static_cast<char>(key)));
        }
    }
    return line;
}
