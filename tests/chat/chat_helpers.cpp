/*
 * Sets up a chat test on a simulated board: a fake clock, a scripted keyboard and a scripted line
 * take the place of the real ones, and the door's global state is reset before and after each
 * test. A test starts from the drop file's local or remote setting; the goRemote calls put the
 * scripted line on port 1 and open the link. Afterwards the test reads back the caller's bytes,
 * the screen kept at Escape, the log and the node file.
 */
#include "chat/chat_helpers.h"

#include "door/startup.h"
#include "door/state.h"
#include "door/string_table.h"
#include "output/translate.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "line/line.h"
#include "host/process.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "pc/text_screen.h"
#include "door/serial_link.h"

namespace chat_test {

// The screen is copied before Escape is handed over, so it still shows the chat as it stood before
// the key is acted on. A later Escape replaces the copy, and what afterRead does comes too late to
// be in it.
uint8_t SnapshotKeyboard::readKey() {
    uint8_t key = ScriptedKeyboard::readKey();
    if (key == 27) {
        atEscape = textScreen();
        taken = true;
    }
    if (afterRead) afterRead(key);
    return key;
}

void ChatFixture::SetUp() {
    resetDoorState();
    freshScreen(25);
    installFakeClock();
    fakeClock().set(10, 15, 2);
    resetSignalState();
    resetSpeakerAndBorder();
    closeAllLines();
    resetFossilEmulation();
    clearIdleFlushHooks();
    clearPendingChecks();
    clearIdleTimers();
    installKeyboard(&keys);
    board.strings[10] = "@X0E sysop";
    board.strings[11] = "@X0B caller";
    // The strings must be on disk before loadStringTable below reads them.
    board.writeStrings();
    doorConfig = board.config;
    doorConfig.use25Lines = 1;
    doorConfig.use50Lines = 0;
    doorConfig.sysopName = "THE SYSOP";
    dropFile = board.drop;
    dropFile.statusLineOn = 0;
    dropFile.userPaged = 1;
    dropFile.logonTime = "10:00:00";
    startup.nodeNumber = 1;
    loadStringTable();
    const uint8_t localMode = dropFile.localMode;
    setSessionStart();
    dropFile.localMode = localMode;   // the fixture chooses local or remote itself
    session.timeLimitSeconds = 7200;
    session.pausing = 1;
    // A forced log-off an hour on ends a chat that would never end.
    session.nextEventTime = "11:15";
    session.nextEventFlags = 9;
    session.lastEventTime = "xx:xx";
    setWindow(1, 1, 80, 25);
}

void ChatFixture::TearDown() {
    // The port was given a bare pointer to the filter that telnet owns, so the lines are closed
    // before the filter is destroyed.
    closeAllLines();
    telnet.reset();
    resetFossilEmulation();
    clearIdleFlushHooks();
    clearPendingChecks();
    clearIdleTimers();
    installKeyboard(nullptr);
    resetSignalState();
    uninstallFakeClock();
    resetDoorState();
}

void ChatFixture::goRemoteTelnet() {
    telnet = std::make_unique<FilteredLine>(&line, false, true, false);
    goRemoteOn(telnet.get());
}

void ChatFixture::goRemote() {
    goRemoteOn(&line);
}

void ChatFixture::goRemoteOn(Line* through) {
    doorConfig.commDriver = 1;
    doorConfig.portSpeed = 19200;
    doorConfig.comPort = 1;
    doorConfig.portDataBits = 8;
    doorConfig.portParity = 'N';
    doorConfig.portStopBits = 1;
    installLine(1, through);
    checkFossilDriver();
    openLink();
    dropFile.localMode = 0;
}

std::string ChatFixture::callerStream() {
    // Output still held in the FOSSIL buffer would otherwise be absent from what the line has
    // sent.
    flushFossilOutput();
    return line.sent;
}

void ChatFixture::showScreenAtEscape() {
    ASSERT_TRUE(keys.taken) << "the sysop's Escape was never read";
    textScreen() = keys.atEscape;
}

std::string ChatFixture::logText() const {
    const std::string name = "LOG/LOG" + std::to_string(board.node) + ".TXT";
    return board.exists(name) ? board.readFile(name) : std::string();
}

// Reads the byte at offset 71, so the file needs at least 72 bytes; a missing or shorter one gives
// -1. The unsigned cast keeps values from 128 up apart from that -1.
int ChatFixture::nodeStatus() const {
    const std::string name = "DATA/NODE." + std::to_string(board.node);
    if (!board.exists(name)) return -1;
    std::string bytes = board.readFile(name);
    return bytes.size() > 71 ? static_cast<uint8_t>(bytes[71]) : -1;
}

void ChatFixture::writeWordwrap(const std::string& bytes) const {
    board.writeFile("SYSTEM/WORDWRAP.CFG", bytes);
}

void ChatFixture::writeTextFile(const std::string& name, const std::string& text) const {
    board.writeFile("TEXT/" + name, text);
}

std::string ansiColour(const std::string& code) {
    return translateCodes(code).piece[0];
}

// Drops each ESC [ sequence through its final byte, '@' to '~': "\x1b[1;33mHi" gives "Hi". An
// unfinished sequence swallows the rest, while an ESC without '[' stays in the text.
std::string withoutSequences(const std::string& stream) {
    std::string text;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\x1b' && i + 1 < stream.size() && stream[i + 1] == '[') {
            i += 2;
            while (i < stream.size() && !(stream[i] >= '@' && stream[i] <= '~')) ++i;
            continue;
        }
        text += stream[i];
    }
    return text;
}

std::string letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

}  // namespace chat_test
