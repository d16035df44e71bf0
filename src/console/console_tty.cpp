// The tty console: the text screen mirrored to the sysop's terminal by
// difference, CP437 as UTF-8, PC colours as 16-colour SGR. Refreshes are
// coalesced during bulk output and always made when forced.
#include "console/console_tty.h"

#include <algorithm>

#include "host/cp437.h"
#include "pc/keyboard.h"
#include "console/terminal.h"

const char ttyEnterSequence[] = "\x1b[?1049h\x1b[0m\x1b[2J\x1b[H";
const char ttyLeaveSequence[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

namespace {

constexpr unsigned long long refreshPacingMs = 20;
constexpr unsigned long long bellPacingMs = 1000;
// PC colour number to the ANSI colour digit.
constexpr char ansiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

uint64_t writes = 0;

void appendNumber(std::string& out, int value) {
    char digits[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += digits[--n];
}

// CUP: ESC [ row ; col H
void appendMove(std::string& out, int row, int col) {
    out += "\x1b[";
    appendNumber(out, row);
    out += ';';
    appendNumber(out, col);
    out += 'H';
}

void appendShape(std::string& out, CursorShape shape) {
    switch (shape) {
    case CursorShape::hidden:
        out += "\x1b[?25l";
        break;
    case CursorShape::block:
        out += "\x1b[?25h\x1b[1 q";   // blinking block
        break;
    case CursorShape::normal:
        out += "\x1b[?25h\x1b[3 q";   // blinking underline, the PC's own
        break;
    }
}

void showNotice(TtyFrame& f, std::string& out) {
    out += "\x1b[0m\x1b[2J\x1b[H";
    out += "This screen is ";
    appendNumber(out, f.termColumns);
    out += " columns wide; the door needs ";
    appendNumber(out, screenColumns);
    out += ".\r\nWiden the terminal to see it.";
    f.noticeShown = true;
    f.valid = false;
    f.lastAttr = -1;
}

void startPicture(TtyFrame& f, const TextScreen& s, std::string& out) {
    out += "\x1b[0m\x1b[2J";
    std::fill(std::begin(f.rowKnown), std::end(f.rowKnown), false);
    f.lastAttr = -1;
    f.noticeShown = false;
    f.valid = true;
    f.blinkMode = s.blinkEnabled;
    f.shownShape = -1;
    f.drawnRows = 0;
    f.cursorRow = 0;
}

// Which screen rows the terminal shows: all of them when it is tall enough;
// otherwise the status rows on top and a view of the rest that follows the
// cursor.
void placeView(TtyFrame& f, const TextScreen& s) {
    const int rows = s.rows, term = f.termRows;
    if (term >= rows) {
        f.pinned = 0;
        f.viewTop = 1;
        return;
    }
    int pinned = std::clamp(s.winTop - 1, 0, 2);
    if (pinned >= term) pinned = 0;
    const int view = term - pinned;
    if (pinned != f.pinned) {
        f.pinned = pinned;
        std::fill(std::begin(f.rowKnown), std::end(f.rowKnown), false);
    }
    const int cursor = s.cursorRow;
    if (cursor > pinned) {
        if (cursor < f.viewTop) f.viewTop = cursor;
        if (cursor > f.viewTop + view - 1) f.viewTop = cursor - view + 1;
    }
    f.viewTop = std::clamp(f.viewTop, pinned + 1, rows - view + 1);
}

int terminalRowOf(const TtyFrame& f, const TextScreen& s, int screenRow) {
    if (f.termRows >= s.rows || screenRow <= f.pinned) return screenRow;
    int t = screenRow - f.viewTop + f.pinned + 1;
    return (t > f.pinned && t <= f.termRows) ? t : 0;
}

void drawRow(TtyFrame& f, const Cell* src, int t, std::string& out) {
    Cell* dst = f.shown[t - 1];
    int first = 0, last = screenColumns - 1;
    if (f.rowKnown[t - 1]) {
        while (first < screenColumns && src[first].ch == dst[first].ch && src[first].attr == dst[first].attr) ++first;
        if (first == screenColumns) return;
        while (src[last].ch == dst[last].ch && src[last].attr == dst[last].attr) --last;
    }
    appendMove(out, t, first + 1);
    for (int c = first; c <= last; ++c) {
        if (src[c].attr != f.lastAttr) {
            appendAttributeSgr(out, src[c].attr, f.blinkMode);
            f.lastAttr = src[c].attr;
        }
        appendCp437Utf8(out, src[c].ch);
        dst[c] = src[c];
    }
    f.rowKnown[t - 1] = true;
}

// Notes kept for the normal screen; a sysop key repeated without end cannot
// make them grow past this.
constexpr size_t heldNotesLimit = 16 * 1024;

class TtyConsole : public Console {
public:
    TtyConsole(int fd, int rows, int columns, bool owns) : fd_(fd), owns_(owns) {
        frame_.termRows = rows;
        frame_.termColumns = columns;
        buffer_.reserve(64 * 1024);
        // The closing lines would vanish with the alternate screen; they are
        // kept and written again to the sysop's normal screen.
        if (owns_) setResetLogging(true);
    }
    ~TtyConsole() override {
        if (owns_) setResetLogging(false);
    }

    void refresh(bool force) override {
        if (owns_ && takeResizeFlag()) {
            TerminalSize size = terminalSize(fd_);
            frame_.termRows = size.rows;
            frame_.termColumns = size.columns;
            frame_.valid = false;
            force = true;
        }
        const TextScreen& s = textScreen();
        const uint32_t tones = speakerToneCount();
        if (tones != tonesSeen_) {
            tonesSeen_ = tones;
            frame_.toneBell = true;
        }
        if (frame_.valid && s.changes == lastChanges_ && s.bells == frame_.bellsSeen && !frame_.toneBell) return;
        const unsigned long long now = consoleClockMs();
        if (!force && frame_.valid && now - lastRefreshMs_ < refreshPacingMs) return;
        buffer_.clear();
        renderScreen(frame_, s, buffer_, now);
        lastChanges_ = s.changes;
        lastRefreshMs_ = now;
        if (!buffer_.empty()) {
            writeAll(fd_, buffer_.data(), buffer_.size());
            ++writes;
        }
    }

    void restore() override {
        if (owns_) restoreTerminal();
    }

    void close() override {
        refresh(true);
        restore();
        if (!owns_) return;
        const std::string lines = takeResetLog(true);
        std::string utf8;
        for (char ch : lines) {
            if (ch == '\n') {
                utf8 += "\r\n";
            } else {
                appendCp437Utf8(utf8, static_cast<uint8_t>(ch));
            }
        }
        if (!utf8.empty()) writeAll(fd_, utf8.data(), utf8.size());
        // The BBS's log keeps the closing lines too, unless standard error
        // is this terminal, which has just shown them.
        if (!sameTerminal(2, fd_)) {
            std::string plain;
            for (char ch : utf8) {
                if (ch != '\r') plain += ch;
            }
            if (!plain.empty()) writeAll(2, plain.data(), plain.size());
        }
        if (!heldNotes_.empty()) writeAll(fd_, heldNotes_.data(), heldNotes_.size());
        heldNotes_.clear();
    }

    // On the sysop's own terminal a note would land in the middle of the
    // picture; it waits until the terminal is back on its normal screen.
    void note(const std::string& text) override {
        const std::string line = noteLine(text);
        if (owns_ && sameTerminal(2, fd_)) {
            if (heldNotes_.size() < heldNotesLimit) heldNotes_ += line.substr(0, line.size() - 1) + "\r\n";
        } else {
            writeAll(2, line.data(), line.size());
        }
    }

    int inputDescriptor() override { return fd_; }

private:
    int fd_;
    bool owns_;
    TtyFrame frame_;
    uint32_t lastChanges_ = 0;
    uint32_t tonesSeen_ = speakerToneCount();
    unsigned long long lastRefreshMs_ = 0;
    std::string heldNotes_;
    std::string buffer_;
};

}  // namespace

void appendAttributeSgr(std::string& out, uint8_t attr, bool blinkMode) {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const bool high = (attr & 0x80) != 0;
    out += "\x1b[0;";
    out += fg < 8 ? '3' : '9';
    out += ansiDigit[fg & 7];
    out += ';';
    if (blinkMode || !high) {
        out += '4';
    } else {
        out += "10";   // bit 7 as a bright background
    }
    out += ansiDigit[bg];
    if (blinkMode && high) out += ";5";
    out += 'm';
}

int screenRowOnTerminal(const TtyFrame& f, const TextScreen& s, int t) {
    if (t < 1 || t > f.termRows || t > s.rows) return 0;
    if (f.termRows >= s.rows || t <= f.pinned) return t;
    return f.viewTop + t - f.pinned - 1;
}

void renderScreen(TtyFrame& f, const TextScreen& s, std::string& out, unsigned long long nowMs) {
    if (f.termColumns < screenColumns) {
        if (!f.noticeShown) showNotice(f, out);
        return;
    }
    if (!f.valid || f.noticeShown || f.blinkMode != s.blinkEnabled) startPicture(f, s, out);
    placeView(f, s);
    const int rows = std::min({f.termRows, s.rows, maxScreenRows});
    for (int t = 1; t <= rows; ++t) drawRow(f, s.cells[screenRowOnTerminal(f, s, t) - 1], t, out);
    // Rows left over from a taller picture (a switch from 50 to 25 rows).
    for (int t = rows + 1; t <= f.drawnRows; ++t) {
        appendMove(out, t, 1);
        out += "\x1b[0m\x1b[2K";
        f.lastAttr = -1;
        f.rowKnown[t - 1] = false;
    }
    f.drawnRows = rows;
    if (s.bells != f.bellsSeen || f.toneBell) {
        if (nowMs - f.lastBellMs >= bellPacingMs || f.lastBellMs == 0) {
            out += '\a';
            f.lastBellMs = nowMs;
        }
        f.bellsSeen = s.bells;
        f.toneBell = false;
    }
    if (static_cast<int>(s.cursorShape) != f.shownShape) {
        appendShape(out, s.cursorShape);
        f.shownShape = static_cast<int>(s.cursorShape);
    }
    const int t = terminalRowOf(f, s, s.cursorRow);
    if (t > 0 && (!out.empty() || t != f.cursorRow || s.cursorCol != f.cursorCol)) {
        appendMove(out, t, s.cursorCol);
        f.cursorRow = t;
        f.cursorCol = s.cursorCol;
    }
}

Console* makeTtyConsole(int fd, int termRows, int termColumns, bool ownsTerminal) {
    return new TtyConsole(fd, termRows, termColumns, ownsTerminal);
}

uint64_t ttyConsoleWrites() { return writes; }
