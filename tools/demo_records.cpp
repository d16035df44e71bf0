// The node's records: directory plan, CONFIG, TOLDOOR, USERS.DAT, BBS<n>.DAT
// and the string table.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "demo_board.h"
#include "door/records.h"
#include "host/dos_files.h"
#include "util/clock_text.h"

// The state moves on by a fixed step and the mixing works on a copy, so the sequence depends on
// the seed alone. All arithmetic wraps at 64 bits.
uint64_t DemoRandom::next() {
    // splitmix64: small, fast and the same on every host.
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    // A multiplication carries changes upward only, so each shift first folds high bits back into
    // the low ones, which below() depends on for small bounds.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes exactly one draw per call, so adding or removing a call shifts every later value of the
// same generator. A bound of 0 would divide by zero.
uint32_t DemoRandom::below(uint32_t bound) {
    return static_cast<uint32_t>(next() % bound);
}

// Callers carry on after this call as if nothing had failed, so it must not return.
void demoFail(const std::string& hostPath, int error) {
    std::fprintf(stderr, "zorva-demoboard: cannot write %s (DOS error %d)\n", hostPath.c_str(), error);
    std::exit(1);
}

namespace {

// Filesystem failures come as a std::error_code with its own text, not as the DOS error number
// demoFail takes.
[[noreturn]] void folderFail(const std::string& hostPath, const std::error_code& error) {
    std::fprintf(stderr, "zorva-demoboard: cannot make the folder %s: %s\n", hostPath.c_str(), error.message().c_str());
    std::exit(1);
}

}  // namespace

void makeDemoFolder(const std::string& hostPath) {
    std::error_code error;
    // With the error argument a failure is reported instead of thrown. A folder that already
    // exists is no error, so the generator can run again over the same board.
    std::filesystem::create_directories(hostPath, error);
    if (error) folderFail(hostPath, error);
}

// The records lie back to back, count times recordSize bytes. The first error stops the loop and
// is the one reported; a count of 0 creates an empty file.
void writeDemoRecordFile(const std::string& hostPath, size_t recordSize, const uint8_t* records, size_t count) {
    RecordFile file;
    int error = recordCreate(file, hostPath, recordSize);
    for (size_t i = 0; error == dosOk && i < count; ++i) error = recordWrite(file, records + i * recordSize);
    if (error == dosOk) error = recordClose(file);
    if (error != dosOk) demoFail(hostPath, error);
}

void writeDemoTextFile(const std::string& hostPath, const std::vector<std::string>& lines) {
    TextFile file;
    int error = textCreate(file, hostPath);
    for (size_t i = 0; i < lines.size() && error == dosOk; ++i) error = textWriteLine(file, lines[i]);
    // The close can fail too, but its error counts only if every line was written, so that the
    // earlier cause is the one named.
    const int closeError = textClose(file);
    if (error == dosOk) error = closeError;
    if (error != dosOk) demoFail(hostPath, error);
}

// Has to run before the writers, which take their paths and records from the board. Mode, node,
// logon time and the other options must be set before it, as they are copied into the records
// here.
void planDemoBoard(DemoBoard& board) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(board.dir, error);
    if (error) folderFail(board.dir, error);
    // Resolves . and .. by text alone, so /a/b/../c/ becomes /a/c/; the loop then drops the last
    // slash but keeps a bare root.
    board.dir = absolute.lexically_normal().string();
    while (board.dir.size() > 1 && board.dir.back() == '/') board.dir.pop_back();
    board.systemDir = board.dir + "/SYSTEM";
    board.dataDir = board.dir + "/DATA";
    board.logDir = board.dir + "/LOG";
    board.confDir = board.dir + "/CONF";
    board.textDir = board.dir + "/TEXT";
    for (const std::string* d : {&board.dir, &board.systemDir, &board.dataDir, &board.logDir, &board.confDir,
                                 &board.textDir}) {
        makeDemoFolder(*d);
    }

    DoorConfig& c = board.config;
    // Starts again from the defaults, so whatever was put into board.config earlier is lost; the
    // same goes for board.drop below.
    c = DoorConfig{};
    c.boardName = "Zorva Demo Board";
    c.sysopName = "Demo Sysop";
    c.boardLocation = "Nowhere, Earth";
    c.systemPath = board.systemDir;
    c.dataPath = board.dataDir;
    c.conferencePath = board.confDir;
    c.logPath = board.logDir;
    const bool remote = board.mode != DemoMode::localNode;
    // Local mode gives 0 and the UART 2, while telnet and FOSSIL share 1.
    c.commDriver = board.mode == DemoMode::uartNode ? 2 : (remote ? 1 : 0);
    c.comPort = 1;
    c.portSpeed = remote ? 38400 : 0;
    c.portParity = 'N';
    c.portDataBits = 8;
    c.portStopBits = 1;
    // Sent as it stands when the door hangs up: its own line end puts it
    // below whatever the caller was reading.
    c.hangupText = "\r\nThanks for calling the Zorva Demo Board!";
    c.offHookCommand = "ATM0H1";
    c.ringLights = 1;
    c.ringSound = 1;
    c.readSxDoor = board.withSxDoor ? 1 : 0;
    c.statusForeground = 15;
    c.statusBackground = 1;
    c.statusAlertForeground = 14;
    for (size_t i = 0; i < c.sysopMacros.size(); ++i) {
        c.sysopMacros[i] = "@X0BSysop macro " + std::to_string(i + 1) + "@X07";
    }
    const char* protocols[] = {"", "Xmodem", "Ymodem", "Zmodem", "Kermit"};
    // Slot 0 keeps its default; the empty first name only makes list and slots line up, so Zmodem
    // lands in slot 3.
    for (size_t i = 1; i < 5; ++i) c.protocolNames[i] = protocols[i];
    // All languages share one directory, and the display-file writers gather these paths in a set,
    // so each screen is written once.
    for (size_t l = 1; l < c.languageTextDir.size(); ++l) c.languageTextDir[l] = board.textDir;
    c.use25Lines = 0;
    c.use50Lines = 1;
    c.ringAlert = 1;
    c.initialStatusPage = 1;

    DropFile& d = board.drop;
    d = DropFile{};
    d.userName = "DEMO CALLER";
    d.userLocation = "Testville";
    d.realName = "Demo Caller";
    d.netName = "democaller";
    d.userPassword = "SECRET";
    d.phone = "555-0100";
    d.computer = "PC";
    d.confAccess = "A01";
    d.conference = 1;
    d.pageLength = 24;
    d.ratio = 5;
    d.ratioType = 0;
    d.security = 20;
    d.calls = 42;
    d.uploadFiles = 7;
    d.downloadFiles = 12;
    d.uploadBytes = 1234567.0;
    d.downloadBytes = 7654321.0;
    d.byteLimit = 1048576;
    d.msgLeft = 3;
    d.msgRead = 17;
    d.cpsUp = 3400;
    d.cpsDown = 3600;
    d.lastDateOn = "01-15-95";
    d.timeLeftSeconds = board.timeLeftSeconds;
    d.language = 1;
    d.protocol = 3;
    d.sentBy = "Zorva demo";
    d.who1 = 1;
    // Without a given time the clock is read, so two runs with the same seed can differ here.
    d.logonTime = board.logonTime.empty() ? clockText() : board.logonTime;
    d.onlineBaud = remote ? "38400" : "Local";
    d.baudText = remote ? "38400/ARQ/V42BIS" : "Local";
    d.statusLineOn = 1;
    d.captureOn = board.captureOn ? 1 : 0;
    d.emulation = board.emulation;
    d.localMode = remote ? 0 : 1;
    // Held in one byte: the node must stay within 0 to 255 to agree with the file names made from
    // board.node.
    d.dropNodeNumber = static_cast<uint8_t>(board.node);
}

void writeDemoNodeFiles(const DemoBoard& board) {
    const std::string node = std::to_string(board.node);
    std::vector<uint8_t> config(configRecordSize);
    encodeConfig(board.config, config.data());
    writeDemoRecordFile(board.dir + "/CONFIG." + node, configRecordSize, config.data(), 1);
    std::vector<uint8_t> drop(dropRecordSize);
    encodeDropFile(board.drop, drop.data());
    writeDemoRecordFile(board.dataDir + "/TOLDOOR." + node, dropRecordSize, drop.data(), 1);
    if (board.withSxDoor) {
        // Works on a copy that differs in the user name alone, which shows which of the two files
        // a reader took.
        DropFile sx = board.drop;
        sx.userName = "SXDOOR CALLER";
        encodeDropFile(sx, drop.data());
        writeDemoRecordFile(board.dataDir + "/SXDOOR." + node, dropRecordSize, drop.data(), 1);
    }
}
