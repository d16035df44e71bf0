// Key input: the door's heartbeat wait, the caller's keys through the one
// key decoder, the application's key read with the caller's arrow keys and
// the sysop's hot keys, and the edited line.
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

// A flood of bytes that make no key (answers, cut sequences) goes back to
// the wait after this many, where signals and the clock are seen.
constexpr int longestCallerFeed = 512;

uint64_t decoderNow() {
    return monotonicMs();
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

bool callerKeyReady() {
    KeyDecoder& decoder = callerKeys.decoder;
    for (int fed = 0; !keyDecoderHasKey(decoder) && fed < longestCallerFeed && charReady(); ++fed)
        keyDecoderFeed(decoder, static_cast<uint8_t>(readChar()), decoderNow());
    keyDecoderSettle(decoder, decoderNow());
    // A lone Escape or a cut sequence held back: whichever wait comes next
    // (a prompt's or a chat's) ends when it settles, so the byte after it
    // is never read as its second half.
    if (keyDecoderMsUntilSettled(decoder, decoderNow()) >= 0) addIdleTimer(callerKeyMsUntilSettled);
    // The carrier is asked only once there is a key to give.
    return keyDecoderHasKey(decoder) && carrierPresent();
}

uint8_t takeCallerKey() {
    KeyDecoder& decoder = callerKeys.decoder;
    const uint8_t key = keyDecoderTake(decoder);
    callerKeys.scan = key == 0 ? keyDecoderTake(decoder) : 0;
    return key;
}

// Due, the held bytes settle here (a lone Escape becomes its key, kept for
// the next read): a wait that reads only the sysop (a local line typed in)
// would otherwise be ended at once, again and again, until the sysop is done.
int callerKeyMsUntilSettled() {
    KeyDecoder& decoder = callerKeys.decoder;
    const int ms = keyDecoderMsUntilSettled(decoder, decoderNow());
    if (ms == 0) keyDecoderSettle(decoder, decoderNow());
    return ms;
}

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
        if (callerKeyReady()) {
            session.inputSource = fromCaller;
            return takeCallerKey();
        }
        if (sessionPoll()) {
            uint8_t key = keyboard().readKey();
            session.inputSource = fromKeyboard;
            return key;
        }
        // Nothing this pass: block until a byte, a key or the next second,
        // or until a lone Escape of the caller has settled.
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
            // The caller's arrow keys raise their flag; every other
            // extended key of the caller gives the application nothing but the 0.
            if (pass.key == 0) raiseArrow(callerKeys.scan);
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
