// The sysop's terminal as the PC keyboard: raw bytes from the terminal the
// tty console opened, decoded into PC keys and queued.
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/idle.h"
#include "keys/key_decoder.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"

namespace {

class TtyKeyboard : public Keyboard {
public:
    explicit TtyKeyboard(int fd) : fd_(fd) {}

    bool keyWaiting() override {
        takeInput();
        keyDecoderSettle(decoder_, monotonicMs());
        return keyDecoderHasKey(decoder_);
    }

    uint8_t readKey() override {
        // The idle wait keeps the console drawn and the door's signals
        // honoured while the sysop takes time over a key.
        while (!keyWaiting()) {
            if (fd_ < 0) return 0;   // the terminal is gone: no key will come
            idleWait();
        }
        return keyDecoderTake(decoder_);
    }

    std::string readLine(size_t maxLength) override { return readEditedLine(*this, maxLength); }

    int pollDescriptor() override { return fd_; }

    bool terminalGone() override { return fd_ < 0; }

    int msUntilSettled() override { return keyDecoderMsUntilSettled(decoder_, monotonicMs()); }

private:
    // Everything the terminal has sent so far, without blocking.
    void takeInput() {
        if (fd_ < 0 || stillEmpty(emptyLook_) || idleFoundQuiet(fd_)) return;
        uint8_t buffer[256];
        for (int reads = 0; reads < 16; ++reads) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 0);
            if (ready == 0) noteEmptyLook(emptyLook_);
            if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
            if (n <= 0) {
                fd_ = -1;            // end of file or an error: no more keys
                return;
            }
            noteIdleProgress();
            uint64_t now = monotonicMs();
            for (ssize_t i = 0; i < n; ++i) keyDecoderFeed(decoder_, buffer[i], now);
        }
    }

    int fd_;
    KeyDecoder decoder_;
    EmptyLook emptyLook_;   // the sysop's keys are looked for after every caller's key
};

}  // namespace

Keyboard* makeTtyKeyboard(int fd) {
    return new TtyKeyboard(fd);
}
