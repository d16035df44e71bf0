// What the line backings share inside line/: the descriptor line that the
// stdio, fd, listen and tty backings build on, the opener of each backing,
// and the sysop's notice. Not for use outside line/.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <termios.h>

#include "line/line.h"

// A caller on descriptors (stdio, fd:, an accepted TCP caller). Carrier is
// the connection being open: end of file, hang-up, a broken pipe or SIGHUP
// drop it, and so does lowering DTR.
class DescriptorLine : public Line {
public:
    // stdio keeps descriptors 0 and 1 in place after a hang-up (they are
    // pointed at /dev/null), so nothing later opened can take their numbers.
    DescriptorLine(int in, int out, bool owned);
    ~DescriptorLine() override;

    size_t receive(uint8_t* buffer, size_t max) override;
    bool transmit(const uint8_t* data, size_t length) override;
    void waitInput(uint32_t maxMs) override;
    bool carrier() override { return connected(); }
    void setDtr(bool on) override;
    int inputDescriptor() override { return connected() ? in_ : -1; }
    int hangupDescriptor() override { return connected() && watchOut_ ? out_ : -1; }
    bool leadsToTerminal() override { return terminal_; }

protected:
    void openPrivateWriter();
    void closePrivateWriter();
    ssize_t writeSome(const uint8_t* data, size_t length);
    bool waitWritable();
    bool connected();
    void endOfStream();
    void lose();
    // Hanging up closes the connection; the caller sees it end.
    virtual void hangUpConnection();
    void closeDescriptors();
    void restoreTerminal();

    int in_;
    int out_;
    bool owned_;
    bool watchOut_ = false;
    bool outIsSocket_ = false;
    // Where output is written: out_ itself, or a non-blocking descriptor of
    // the door's own on the same pipe or terminal (out_'s flags are shared
    // with whoever handed it over and stay as they are).
    int writeFd_ = -1;
    bool writeFdOwned_ = false;
    // A pipe or terminal without a writer of its own: out_ is made
    // non-blocking for each write.
    bool nonBlockingPerWrite_ = false;
    bool closed_ = false;
    bool endSeen_ = false;
    uint64_t lastDataMs_ = 0;
    bool hungUp_ = false;
    bool descriptorsClosed_ = false;
    bool restoreTerminal_ = false;
    bool terminal_ = false;
    termios saved_{};
};

// listen:<addr>:<port>: waits for one TCP caller (line_listen.cpp).
Line* openListen(const LineSpec& spec, std::string& problem);
// tty:<device>: a serial device (line_tty.cpp).
Line* openDevice(const LineSpec& spec, std::string& problem);

// The descriptor is a socket (line_fd.cpp).
bool isSocket(int fd);

// Shows the sysop a line's notice through the console's hook (line.cpp).
void showLineNotice(const std::string& text);
std::string errnoText(int err);
