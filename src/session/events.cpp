// Scheduled events: the node's EVENTS file, the next event and running it
// when its minute comes.
#include "session/events.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "output/display_files.h"
#include "host/clock.h"
#include "host/dos_files.h"
#include "pc/keyboard.h"
#include "host/process.h"
#include "door/serial_link.h"
#include "session/session_watch.h"
#include "util/clock_text.h"
#include "util/node.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

// The flags byte keeps the kind in its low four bits and the class and modem bits above them:
// LOGOFF, 0x20 + 9, is 0x29.
constexpr uint8_t kindMask = 0x0F;
constexpr uint8_t offlineClass = 0x10;
constexpr uint8_t onlineClass = 0x20;
constexpr uint8_t onHookBit = 0x40;
constexpr uint8_t offHookBit = 0x80;
constexpr int32_t farAway = 2147483647;
constexpr size_t argumentLength = 30;
constexpr size_t timeLength = 5;

// What each keyword of an event line does: the class it leaves (0: the
// class stays), the kind or modem bit it adds, and whether word 3 becomes
// the argument.
struct EventKeyword {
    const char* word;
    uint8_t newClass;
    uint8_t adds;
    bool takesArgument;
};
constexpr EventKeyword eventKeywords[] = {
    {"RESET", offlineClass, 1, false},  {"OFFHOOK", 0, offHookBit, false},
    {"LOGOFF", onlineClass, 9, false},  {"ONHOOK", 0, onHookBit, false},
    {"RUNDOOR", onlineClass, 3, true},  {"RUN", offlineClass, 7, true},
    {"TYPE", onlineClass, 6, true},     {"CDPLAY", 0, 4, true},
    {"CDSTOP", 0, 5, false},            {"BEEP", 0, 8, true},
};

// The status text of each kind, and whether the argument follows it.
struct KindText {
    const char* text;
    bool withArgument;
};
// Indexed by the low four flag bits, so the order must match the numbers in eventKeywords: RUN
// adds 7 and finds entry 7. Values 10 to 15 have no entry; nextEventText checks for that.
constexpr KindText kindTexts[] = {
    {" No Event ", false},       {" BBS Reset ", false},   {" Exit BBS ", false},
    {" Online Door ", true},     {" Cd Start Track:", true}, {" Cd Stop", false},
    {" Type ", true},            {" Offline Door ", true}, {" Beep ", true},
    {" Forced Logoff ", false},
};

std::string eventsFileName() {
    return doorConfig.dataPath + "\\" + nodeFileName("EVENTS.", dropFile.dropNodeNumber);
}

bool isEventLine(const std::string& line) {
    return !line.empty() && line[0] != ';';
}

// A read failure of the events file ends the program with its error.
void readLineOrEnd(TextFile& file, std::string& line) {
    int error = textReadLine(file, line);
    if (error != 0) {
        textClose(file);
        endProcess(error);
    }
}

// The line number of the nearest event ahead; 0 when no line qualifies.
int findNearestLine(TextFile& file) {
    std::string now = clockText();
    std::string nowShort = now.substr(0, timeLength);
    int32_t best = farAway;
    int bestLine = 0;
    std::string line;
    // Comment and empty lines are counted too, since loadNextEvent finds the line again by this
    // number.
    for (int number = 1; !textEof(file); ++number) {
        readLineOrEnd(file, line);
        if (!isEventLine(line)) continue;
        std::string t = wordAt(line, 1);
        int32_t distance = secondsUntil(now, t + ":59");
        std::string shortTime = t.substr(0, timeLength);
        // The event last run and events of the current minute are passed over, so the reload after
        // runDueEvent moves on to another time. On equal distances the <= lets the later line win.
        if (distance <= best && shortTime != session.lastEventTime && shortTime != nowShort) {
            best = distance;
            bestLine = number;
        }
    }
    return bestLine;
}

// Matches without regard to case; an unknown word, such as a file name in word 3, changes nothing.
// eventClass lives in takeEventLine across the words, so a keyword with newClass 0 uses the class
// set before it.
void applyKeyword(const std::string& line, const std::string& word, uint8_t& eventClass) {
    std::string upper = upperCase(word);
    for (const EventKeyword& k : eventKeywords) {
        if (upper != k.word) continue;
        if (k.newClass) eventClass = k.newClass;
        session.nextEventFlags = static_cast<uint8_t>(eventClass + k.adds);
        if (k.takesArgument) session.nextEventArgument = wordAt(line, 3).substr(0, argumentLength);
        return;
    }
}

void takeEventLine(const std::string& line) {
    std::string time = wordAt(line, 1).substr(0, timeLength);
    uint8_t eventClass = 0;
    for (int k = 2;; ++k) {
        std::string word = wordAt(line, k);
        if (word.empty()) break;
        // Set only once a word follows the time, so a line with a time alone leaves the previous
        // event in place.
        session.nextEventTime = time;
        applyKeyword(line, word, eventClass);
    }
}

// Takes about 150 ms a beep, so a count of 3 holds the door for 450 ms; zero or less makes no
// sound.
void beep(int count) {
    for (int i = 0; i < count; ++i) {
        delayMs(50);
        speakerTone(1000);
        delayMs(100);
        speakerOff();
    }
}

// The part of an event that concerns a door session.
void performEvent(uint8_t flags, const std::string& argument) {
    // Kinds share bits, so the order of the tests matters. LOGOFF is 8 + 1 and must be caught
    // before the BEEP test on 8. RUN is 7 and passes the & 6 test, but its offline class keeps it
    // from being displayed like TYPE.
    if ((flags & 9) == 9) {
        // Only marks the logoff; minutePass shows the LOGOFF file and closes the door after
        // runDueEvent returns.
        session.forcedLogoffPending = 1;
    } else if (flags & 8) {
        beep(textToInt(argument));
    } else if ((flags & 6) == 6 && (flags & onlineClass) && !(flags & offlineClass)) {
        displayFile(languageTextFile(argument));
    } else if ((flags & 5) == 5) {
        // CDSTOP, RUN: nothing for the door to do
    } else if (flags & 4) {
        // CDPLAY: nothing for the door to do
    } else {
        setBorderColor(0);
    }
}

}  // namespace

// Reads the file twice: once for the nearest line's number, once to fetch that line. With no file
// or no qualifying line the next event stays as it was; after a run its time equals lastEventTime,
// which stops minutePass from running it again.
void loadNextEvent() {
    std::string name = eventsFileName();
    if (!fileExists(name)) return;
    TextFile file;
    int error = textOpenRead(file, name);
    if (error != 0) failOnFile(error, name);
    int bestLine = findNearestLine(file);
    textClose(file);
    if (bestLine == 0) return;
    error = textOpenRead(file, name);
    if (error != 0) failOnFile(error, name);
    std::string line;
    for (int number = 1; number <= bestLine && !textEof(file); ++number) readLineOrEnd(file, line);
    textClose(file);
    takeEventLine(line);
}

void runDueEvent() {
    setBorderColor(254);
    setBorderColor(4);
    // Recorded before anything is performed: a key wait reached from the event's own display can
    // come back to minutePass in the same minute, which would otherwise start the event a second
    // time.
    session.lastEventTime = session.nextEventTime;
    session.lastEventFlags = session.nextEventFlags;
    session.lastEventArgument = session.nextEventArgument;
    uint8_t flags = session.lastEventFlags;
    if (flags & offHookBit) sendText(doorConfig.offHookCommand + "\r");
    if (flags & onHookBit) hangUp();
    performEvent(flags, session.lastEventArgument);
}

std::string nextEventText() {
    uint8_t flags = session.nextEventFlags;
    std::string text = session.nextEventTime;
    uint8_t kind = flags & kindMask;
    if (kind < sizeof kindTexts / sizeof kindTexts[0]) {
        text += kindTexts[kind].text;
        if (kindTexts[kind].withArgument) text += session.nextEventArgument + " ";
    }
    // Fitted to 36 columns so the modem and online columns after it, 7 and 6 characters wide, line
    // up whatever the kind and argument.
    text = fitWidth(text, 36, true);
    if (flags & offHookBit) text += "Offhook";
    else if (flags & onHookBit) text += "Onhook ";
    else text += "  -    ";
    text += " ";
    if (flags & onlineClass) text += " Yes  ";
    else if (flags & offlineClass) text += " No   ";
    else text += " Both ";
    return text;
}
