// The local ANSI interpreter, fed any byte stream: every byte through
// localPutChar into the screen model, in a window of any height. The model
// must stay inside its cells and the cursor inside the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/state.h"
#include "fuzz_support.h"
#include "output/local_screen.h"
#include "pc/text_screen.h"

namespace {

void checkScreen() {
    const TextScreen& s = textScreen();
    if (s.cursorCol < s.winLeft || s.cursorCol > s.winRight || s.cursorRow < s.winTop ||
        s.cursorRow > s.winBottom || s.winBottom > s.rows) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Selector in = splitSelector(data, size);
    resetFuzzDoor();
    resetAnsiState();
    const int rows = (in.choice & 1) ? 50 : 25;
    textMode3(rows);
    // Window: the door's own (rows 3 to the bottom), or a narrow one.
    if (in.choice & 2) setWindow(1, 3, screenColumns, rows);
    if (in.choice & 4) setWindow(10, 5, 30, 8);
    runToEnd([&] {
        for (size_t i = 0; i < in.size; ++i) {
            localPutChar(in.data[i]);
            if ((in.choice & 8) && in.data[i] == 0x0C) clearLocalWindow();
        }
        checkScreen();
    });
    resetFuzzDoor();
    return 0;
}
