#include "console/console_none.h"

#include <string>

#include "host/cp437.h"
#include "console/terminal.h"
#include "pc/text_screen.h"

namespace {

class NoneConsole : public Console {
public:
    explicit NoneConsole(int fd) : fd_(fd) { setResetLogging(true); }
    ~NoneConsole() override { setResetLogging(false); }

    // Finished lines go out at every refresh, so the BBS's log has them even
    // if the door is killed later.
    void refresh(bool) override { flush(false); }
    // Nothing to put back; kept free of allocation for the signal path.
    void restore() override {}
    void close() override { flush(true); }
    void note(const std::string& text) override {
        const std::string line = noteLine(text);
        writeAll(fd_, line.data(), line.size());
    }

private:
    void flush(bool openRow) {
        std::string lines = takeResetLog(openRow);
        if (lines.empty()) return;
        std::string utf8;
        utf8.reserve(lines.size() * 2);
        for (char ch : lines) {
            if (ch == '\n') {
                utf8 += '\n';
            } else {
                appendCp437Utf8(utf8, static_cast<uint8_t>(ch));
            }
        }
        writeAll(fd_, utf8.data(), utf8.size());
    }

    int fd_;
};

}  // namespace

Console* makeNoneConsole(int fd) { return new NoneConsole(fd); }
