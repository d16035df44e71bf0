#include "caller_screen/caller_screen_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

#include "app/report.h"
#include "door/records.h"
#include "door/startup.h"
#include "door/state.h"
#include "host/cp437.h"
#include "host/idle.h"
#include "host/process.h"
#include "line/line.h"
#include "pc/fossil_emu.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"
#include "serial/uart_driver.h"
#include "testing/fake_clock.h"
#include "testing/screen_helpers.h"
#include "support/door_session.h"
#include "support/process_end.h"

namespace fs = std::filesystem;

const char telnetGreeting[] = "Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\nEscape character is '^]'.\r\n";

namespace {

constexpr char logonTime[] = "10:00:00";

// The demo board of a FOSSIL node, made once for the whole test program,
// with the status line switched off in its drop file.
struct DemoBoardTree {
    std::string root;
    DemoBoardTree() {
        std::string pattern = (fs::temp_directory_path() / "zorva-caller-screen-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern + "/board";
        const std::string make = std::string(ZORVA_DEMOBOARD_BINARY) + " --dir " + root +
                                 " --node 1 --users 60 --seed 5 --mode fossil --logon-time " + logonTime;
        if (std::system(make.c_str()) != 0) throw std::runtime_error("zorva-demoboard failed");
        const std::string dropPath = root + "/DATA/TOLDOOR.1";
        std::ifstream in(dropPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        if (bytes.size() != dropRecordSize) throw std::runtime_error("short drop file");
        DropFile drop;
        decodeDropFile(reinterpret_cast<const uint8_t*>(bytes.data()), drop);
        drop.statusLineOn = 0;
        encodeDropFile(drop, reinterpret_cast<uint8_t*>(bytes.data()));
        std::ofstream(dropPath, std::ios::binary) << bytes;
    }
    ~DemoBoardTree() {
        std::error_code ignored;
        fs::remove_all(fs::path(root).parent_path(), ignored);
    }
};

const DemoBoardTree& demoBoard() {
    static const DemoBoardTree tree;
    return tree;
}

CallerScreenSession* current = nullptr;

unsigned long lastWait = 0;

// The flush hooks also run when output is pushed out without a wait (the
// end of the process); only a wait for input is compared, cursor and all.
void compareHook() {
    if (current == nullptr || idleWaitCount() == lastWait) return;
    lastWait = idleWaitCount();
    current->compareNow(true);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes a CP437 terminal shows, as the UTF-8 libvterm reads: text as
// its CP437 glyphs, escape sequences and controls as they are.
std::string asUtf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) out += c;
        else appendCp437Utf8(out, byte);
    }
    return out;
}

// libvterm's colour indexes are in ANSI order; the PC's are not.
constexpr int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Look {
    uint32_t ch;
    int fg, bg;
    bool blink;
};

Look doorCell(int row, int col) {
    const uint8_t attr = attrAt(row, col);
    const auto ch = static_cast<uint8_t>(charAt(row, col));
    return {ch == 0 ? ' ' : cp437ToUnicode(ch), attr & 0x0F, (attr >> 4) & 0x07, (attr & 0x80) != 0};
}

Look callerCell(const TestTerminal& t, int row, int col) {
    auto pcColour = [](int index, int unset) {
        if (index < 0) return unset;
        return index < 8 ? ansiToPc[index] : ansiToPc[(index - 8) & 7] + 8;
    };
    int fg = pcColour(t.fgIndex(row, col), 7);
    if (t.bold(row, col) && fg < 8) fg += 8;
    int bg = pcColour(t.bgIndex(row, col), 0) & 7;
    if (t.reverse(row, col)) {
        const int swapped = fg;
        fg = bg;
        bg = swapped & 7;
    }
    return {t.codePoint(row, col), fg, bg, t.blink(row, col)};
}

std::string describe(const Look& look) {
    std::string text = "'";
    appendUtf8(text, look.ch);
    return text + "' fg " + std::to_string(look.fg) + " bg " + std::to_string(look.bg) +
           (look.blink ? " blinking" : "");
}

std::string doorScreenText() {
    std::string text;
    for (int row = 1; row <= callerRows; ++row) text += cp437TextToUtf8(rowText(row)) + "\n";
    return text;
}

// The first difference between the door's screen and the caller's; empty
// when they agree. A blank's foreground cannot be seen, so it is not asked.
std::string difference(const TestTerminal& t, bool cursorToo) {
    std::string where;
    for (int row = 1; row <= callerRows && where.empty(); ++row) {
        for (int col = 1; col <= callerColumns && where.empty(); ++col) {
            const Look door = doorCell(row, col), caller = callerCell(t, row, col);
            const bool blank = door.ch == ' ' && caller.ch == ' ';
            if (door.ch != caller.ch || door.bg != caller.bg ||
                (!blank && (door.fg != caller.fg || door.blink != caller.blink))) {
                where = "row " + std::to_string(row) + " column " + std::to_string(col) + ": door " +
                        describe(door) + ", caller " + describe(caller);
            }
        }
    }
    const TextScreen& s = textScreen();
    if (where.empty() && cursorToo && (s.cursorRow != t.cursorRow() || s.cursorCol != t.cursorCol())) {
        where = "cursor: door at row " + std::to_string(s.cursorRow) + " column " + std::to_string(s.cursorCol) +
                ", caller at row " + std::to_string(t.cursorRow()) + " column " + std::to_string(t.cursorCol());
    }
    if (where.empty()) return "";
    return where + "\n-- door's screen --\n" + doorScreenText() + "-- caller's screen --\n" +
           callerScreenText(t);
}

}  // namespace

std::string callerScreenText(const TestTerminal& terminal) {
    std::string text;
    for (int row = 1; row <= callerRows; ++row) text += terminal.rowUtf8(row) + "\n";
    return text;
}

int rowHolding(const TestTerminal& terminal, const std::string& text) {
    for (int row = 1; row <= callerRows; ++row)
        if (terminal.rowUtf8(row).find(text) != std::string::npos) return row;
    return 0;
}

CallerScreenSession::CallerScreenSession() : keys(installScriptedKeyboard()) {
    resetDoorState();
    resetSignalState();
    installFakeClock().set(logonTime);
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    clearIdleFlushHooks();
    clearPendingChecks();
    clearIdleTimers();
    textMode3();
    textModeResets_ = textScreen().textModeResets;
    installLine(1, &utf8Line);
    setenv("TOLVAR", demoBoard().root.c_str(), 1);
    terminal.write(telnetGreeting);
    current = this;
    lastWait = idleWaitCount();
    addIdleFlushHook(compareHook);
}

CallerScreenSession::~CallerScreenSession() {
    for (const auto& [path, bytes] : savedFiles_) std::ofstream(path, std::ios::binary) << bytes;
    current = nullptr;
    closeAllLines();
    filter.reset();
    resetUartEmulation();
    resetInProcessDoor();
    unsetenv("TOLVAR");
}

std::string CallerScreenSession::textDir() const { return demoBoard().root + "/TEXT"; }

void CallerScreenSession::useNames(const std::string& caller, const std::vector<std::string>& uploaders) {
    const std::string dropPath = demoBoard().root + "/DATA/TOLDOOR.1";
    const std::string usersPath = demoBoard().root + "/DATA/USERS.DAT";
    std::string drop = fileBytes(dropPath), users = fileBytes(usersPath);
    if (savedFiles_.empty()) savedFiles_ = {{dropPath, drop}, {usersPath, users}};
    DropFile fields;
    decodeDropFile(reinterpret_cast<const uint8_t*>(drop.data()), fields);
    fields.userName = caller;
    encodeDropFile(fields, reinterpret_cast<uint8_t*>(drop.data()));
    std::ofstream(dropPath, std::ios::binary) << drop;
    // Above every demo user, in their order.
    for (size_t i = 0; i < uploaders.size() && (i + 1) * userRecordSize <= users.size(); ++i) {
        UserRecordFields user{uploaders[i], 9e10 - static_cast<double>(i), 0};
        encodeUserRecord(user, reinterpret_cast<uint8_t*>(users.data()) + i * userRecordSize);
    }
    std::ofstream(usersPath, std::ios::binary) << users;
}

int CallerScreenSession::run() {
    const int code = exitCodeOf([] {
        const char* argv[] = {"zorvatop", "1", nullptr};
        uartReset();
        doorStartup(2, argv);
        runReport();
    });
    // After the link is closed the door ends its own screen's last line,
    // which the caller never sees: the cursor is not compared then, and on
    // the bottom row that line end has scrolled the door's screen.
    compareNow(false);
    return code;
}

void CallerScreenSession::probedBy(CallerModel how, uint32_t delayMs) {
    model = how;
    answerDelayMs = delayMs;
    filter = std::make_unique<FilteredLine>(&line, false, false, false, CharsetFrom::notAsked);
    installLine(1, filter.get());
}

void CallerScreenSession::compareNow(bool cursorToo) {
    flushFossilOutput();
    const std::string bytes = line.sent.substr(fed_);
    fed_ = line.sent.size();
    // Once the door closes the session it hangs up and resets its own
    // screen: from then on only the caller's terminal tells what was seen.
    const std::string& hangup = doorConfig.hangupText;
    if (textScreen().textModeResets != textModeResets_ || (!hangup.empty() && bytes.find(hangup) != std::string::npos))
        closing_ = true;
    const bool utf8 = model == CallerModel::plain || model == CallerModel::utf8;
    terminal.write(utf8 ? bytes : asUtf8(bytes));
    const std::string answers = terminal.takeAnswers();
    if (!answers.empty() && model != CallerModel::silent) line.receiveAfter(answerDelayMs, answers);
    // Before the first clear the caller's screen still holds the telnet
    // client's lines, which the door never had.
    if (bytes.find("\x1b[2J") != std::string::npos) cleared_ = true;
    if (!cleared_ || closing_ || (!cursorToo && terminal.cursorRow() == callerRows)) return;
    ++comparisons;
    snapshots.push_back(callerScreenText(terminal));
    if (firstMismatch.empty()) firstMismatch = difference(terminal, cursorToo);
}
