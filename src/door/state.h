// The door's single instances: the records the BBS hands us and the door's
// own working state. Every global of the door lives here, so one call
// (resetDoorState) gives a test a fresh door.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/dos_files.h"
#include "keys/key_decoder.h"

// ---------------------------------------------------------------------------
// Node configuration, CONFIG.<node> (decoded by door/config through the
// offset table in door/records.h).
struct DoorConfig {
    std::string boardName;
    std::string sysopName;
    std::string boardLocation;
    std::string systemPath;
    std::string dataPath;
    std::string conferencePath;
    std::string logPath;
    uint8_t portIrq = 0;
    std::string portVectorText;
    std::string portBaseText;
    uint8_t commDriver = 0;
    uint8_t comPort = 0;
    int32_t portSpeed = 0;
    char portParity = 0;
    uint8_t portDataBits = 0;
    uint8_t portStopBits = 0;
    std::string hangupText;
    std::string offHookCommand;
    uint8_t ringLights = 0;
    uint8_t ringSound = 0;
    uint8_t readSxDoor = 0;
    uint8_t statusForeground = 0;
    uint8_t statusBackground = 0;
    uint8_t statusAlertForeground = 0;
    uint8_t monoDisplay = 0;
    uint8_t confOrdinalNumbers = 0;
    std::array<std::string, 20> sysopMacros;       // [0] is macro 1
    std::array<std::string, 21> protocolNames;     // [i] is protocol i, 1 to 20; [0] unused
    std::array<std::string, 6> languageTextDir;    // [l] is language l, 1 to 5; [0] unused
    uint8_t use25Lines = 0;
    uint8_t use30Lines = 0;
    uint8_t use34Lines = 0;
    uint8_t use43Lines = 0;
    uint8_t use50Lines = 0;
    uint8_t use60Lines = 0;
    uint8_t ringAlert = 0;
    uint8_t initialStatusPage = 0;
};

// ---------------------------------------------------------------------------
// The caller's drop file, TOLDOOR.<node> or SXDOOR.<node>; read once,
// changed only in memory.
struct DropFile {
    std::string userName;
    std::string userLocation;
    std::string realName;
    std::string netName;
    std::string userPassword;
    std::string phone;
    std::string computer;
    std::string confAccess;
    int32_t conference = 0;
    uint8_t pageLength = 0;
    uint8_t ratio = 0;
    uint8_t ratioType = 0;
    uint8_t security = 0;
    int32_t calls = 0;
    int32_t uploadFiles = 0;
    int32_t downloadFiles = 0;
    double uploadBytes = 0.0;
    double downloadBytes = 0.0;
    int32_t bytesUsed = 0;
    int32_t byteLimit = 0;
    int32_t msgLeft = 0;
    int32_t msgRead = 0;
    int32_t cpsUp = 0;
    int32_t cpsDown = 0;
    std::string lastDateOn;
    int32_t timeLeftSeconds = 0;
    int32_t passThrough384 = 0;     // carried into NODE.<node> untouched
    uint8_t language = 0;
    uint8_t protocol = 0;
    uint8_t hiddenUser = 0;
    std::string sentBy;
    uint8_t flagFInitial = 0;
    uint8_t who1 = 0;
    std::string logonTime;
    std::string onlineBaud;
    std::string baudText;
    uint8_t flagS = 0;
    uint8_t flagC = 0;
    uint8_t statusLineOn = 0;
    uint8_t captureOn = 0;
    uint8_t flagF = 0;
    uint8_t userPaged = 0;
    std::string emulation;
    uint8_t localMode = 0;
    int32_t passThrough1114 = 0;    // carried into NODE.<node> untouched
    uint8_t dropNodeNumber = 0;
    uint8_t passThrough1119 = 0;    // carried into NODE.<node> untouched
};

// ---------------------------------------------------------------------------
// What the node is doing, as the node list of the attach viewers shows it.
enum class Activity : uint8_t { startUp, bulletin, prompt, lineChat, splitChat, display, ending };

// Holds an activity for as long as it lives and puts the one before back,
// even when the session ends inside it.
class ActivityScope {
public:
    explicit ActivityScope(Activity activity);
    ~ActivityScope();
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    Activity saved_;
};

// ---------------------------------------------------------------------------
// The door's own session state.
struct SessionRecord {
    uint8_t pausing = 0;
    uint8_t lineCount = 0;
    uint8_t screenRows = 0;
    uint8_t timeWarningGiven = 0;
    int32_t timeLimitSeconds = 0;
    std::string nextEventTime;
    uint8_t nextEventFlags = 0;
    std::string nextEventArgument;
    std::string lastEventTime;
    uint8_t lastEventFlags = 0;
    std::string lastEventArgument;
    uint8_t statusPage = 0;
    uint8_t inputSource = 0;
    uint16_t lastPollMinute = 0;
    int32_t statusMinutesShown = 0;   // the minutes left the status line last drew
    uint8_t forcedLogoffPending = 0;
    uint8_t stopDisplay = 0;
    uint8_t carrierWatch = 0;
    uint8_t timeLimitWatch = 0;
    uint8_t displayFilesOff = 0;
    uint8_t infoPageStep = 0;
    Activity activity = Activity::startUp;
};

// ---------------------------------------------------------------------------
// The prompt texts: 200 entries in four blocks of 256-byte entries (entries
// 1-50, 51-99, 100-150, 151-200), each a length byte and the text.
struct StringTable {
    uint8_t* blocks[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The block of pointers to the door's memory blocks, allocated at start and
// released by both end paths.
struct KitBlocks {
    bool allocated = false;
};

// ---------------------------------------------------------------------------
// Start-up globals.
struct StartupState {
    uint8_t nodeNumber = 0;
    uint8_t quickStart = 0;
    int startCursorCol = 1;
    int startCursorRow = 1;
};

// ---------------------------------------------------------------------------
// The local ANSI interpreter's state (one set per program).
struct AnsiState {
    std::string ansiPending;
    int16_t ansiFg = 7;
    int16_t ansiBg = 0;
    uint8_t ansiBold = 0;
    uint8_t ansiBlink = 0;
    uint8_t ansiReverse = 0;
    uint8_t ansiAttrChanged = 0;
    int16_t savedCursorRow = -1;
    int16_t savedCursorCol = -1;
};

// ---------------------------------------------------------------------------
// Key input: the caller's arrow keys, raised by getKey.
struct ArrowFlags {
    uint8_t up = 0;
    uint8_t down = 0;
    uint8_t left = 0;
    uint8_t right = 0;
};

// ---------------------------------------------------------------------------
// Key input: the caller's bytes through the key decoder every terminal's
// keys go through; an extended key's scan code waits in scan while the key
// read gives 0.
struct CallerKeys {
    CallerKeys() {
        decoder.cp437Input = true;
        decoder.cursorReports = true;
    }
    KeyDecoder decoder;
    uint8_t scan = 0;
};

// ---------------------------------------------------------------------------
// Output: guards against a prompt text that would show itself again.
struct PromptGuard {
    uint8_t inPausePrompt = 0;
    uint8_t inMorePrompt = 0;
};

// ---------------------------------------------------------------------------
// Capture file: the open TOLCAP.<node>.
struct CaptureState {
    AppendFile file;
    bool open = false;
};

// ---------------------------------------------------------------------------
// A note for the sysop about a failure the session survives (a capture file
// that would not open, a log line lost): shown in place of the second status
// row whenever the rows are drawn until untilMs (monotonic clock).
struct SysopNotice {
    std::string text;
    uint64_t untilMs = 0;
};

// ---------------------------------------------------------------------------
// Sysop keys: the saved local screen image (at most 10000 bytes of cells,
// then cursor column and row).
struct SavedScreen {
    bool held = false;
    uint32_t size = 0;
    std::array<uint8_t, 10002> image{};
};

// ---------------------------------------------------------------------------
// The single instances.
extern DoorConfig doorConfig;
extern DropFile dropFile;
extern SessionRecord session;
extern StringTable stringTable;
extern KitBlocks kitBlocks;
extern StartupState startup;
extern AnsiState ansi;
extern ArrowFlags arrows;
extern CallerKeys callerKeys;
extern PromptGuard promptGuard;
extern CaptureState capture;
extern SysopNotice sysopNotice;
extern SavedScreen savedScreen;

// Every instance back to its start-up value (the string-table blocks are
// released), the serial drivers' own state with them. Tests call it before
// each case.
void resetDoorState();
