/*
 * Feeds console output to libvterm and reads back the resulting cells, cursor and answers.
 * Callbacks deliver cursor visibility and replies into the TestTerminal, while cell queries fetch
 * from the screen on demand. Positions count from 1 here and from 0 in libvterm, so they are
 * converted at each call. CapturePipe collects written bytes separately through a non-blocking
 * pipe.
 */
#include "support/vterm_helpers.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include "host/cp437.h"

namespace {

int colourIndex(const VTermColor& c) {
    // A colour given as RGB has no palette index and yields -1.
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    return c.indexed.idx;
}

}  // namespace

// Outside the unnamed namespace because the header names it as a friend. It takes int and void* so
// that the header can do without libvterm's types.
int onSetTermProp(int prop, void* value, void* user) {
    auto* self = static_cast<TestTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = static_cast<VTermValue*>(value)->boolean != 0;
    return 1;
}

void onTerminalOutput(const char* bytes, size_t length, void* user) {
    static_cast<TestTerminal*>(user)->answers_.append(bytes, length);
}

namespace {

// Has the exact signature libvterm expects and passes the call on to the friend function.
int setTermPropThunk(VTermProp prop, VTermValue* value, void* user) {
    return onSetTermProp(static_cast<int>(prop), value, user);
}

// libvterm keeps a pointer to this table, so it must outlive each terminal.
VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = setTermPropThunk;
    return cb;
}();

}  // namespace

TestTerminal::TestTerminal(int rows, int columns) : columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Set before the reset, so that property changes the reset reports already reach this object.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this, libvterm ignores a program's switch to the alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, onTerminalOutput, this);
}

void TestTerminal::useWhiteBackground() {
    VTermColor black, white;
    vterm_color_rgb(&black, 0, 0, 0);
    vterm_color_rgb(&white, 255, 255, 255);
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &black, &white);
    // The reset also clears the screen, so text written earlier would be lost.
    vterm_screen_reset(screen_, 1);
}

bool TestTerminal::defaultBackground(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    // Tests the default flag, not the shade: a cell explicitly set to the same colour does not
    // count.
    return VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

std::string TestTerminal::takeAnswers() {
    std::string out;
    // The swap hands over the answers and leaves the store empty for the next call.
    out.swap(answers_);
    return out;
}

TestTerminal::~TestTerminal() { vterm_free(vt_); }

void TestTerminal::write(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

namespace {

VTermScreenCell cellAt(VTermScreen* screen, int row, int col) {
    VTermScreenCell cell{};
    // Row 1, column 1 becomes libvterm's position 0, 0.
    VTermPos pos{row - 1, col - 1};
    vterm_screen_get_cell(screen, pos, &cell);
    return cell;
}

}  // namespace

uint32_t TestTerminal::codePoint(int row, int col) const {
    VTermScreenCell cell = cellAt(screen_, row, col);
    // A cell never written, or erased, holds 0 and reads as a blank, so it compares equal to a
    // written space.
    return cell.chars[0] == 0 ? ' ' : cell.chars[0];
}

int TestTerminal::fgIndex(int row, int col) const { return colourIndex(cellAt(screen_, row, col).fg); }
int TestTerminal::bgIndex(int row, int col) const { return colourIndex(cellAt(screen_, row, col).bg); }
bool TestTerminal::blink(int row, int col) const { return cellAt(screen_, row, col).attrs.blink != 0; }
bool TestTerminal::bold(int row, int col) const { return cellAt(screen_, row, col).attrs.bold != 0; }
bool TestTerminal::reverse(int row, int col) const { return cellAt(screen_, row, col).attrs.reverse != 0; }

int TestTerminal::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int TestTerminal::cursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

bool TestTerminal::cursorVisible() const { return cursorVisible_; }

std::string TestTerminal::rowUtf8(int row) const {
    std::string text;
    for (int col = 1; col <= columns_; ++col) appendUtf8(text, codePoint(row, col));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// If pipe2 fails, both descriptors stay -1. The pipe is asked to hold 1 MiB (1 << 20), since
// writer and reader may share a thread and nothing empties it during a write.
CapturePipe::CapturePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        readFd = fds[0];
        writeFd = fds[1];
        fcntl(writeFd, F_SETPIPE_SZ, 1 << 20);
    }
}

CapturePipe::~CapturePipe() {
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
}

std::string CapturePipe::drain() {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(readFd, buffer, sizeof buffer);
        // The write end is still open, so an empty pipe gives no end of file; the non-blocking
        // read fails instead and ends the loop.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}
