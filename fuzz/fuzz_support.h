// What the fuzz targets share: a private BBS tree on disk for the loaders
// and text readers, a fresh door for every input, and the door's end
// (ProcessEnd) turned into a plain exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/process.h"
#include "testing/fake_clock.h"

// The target's own directory under $TMPDIR, made on first use and removed
// when the target exits. TOLVAR points at it.
const std::string& fuzzRoot();
// Writes (or replaces) a file in the tree; name may hold subdirectories.
void writeFuzzFile(const std::string& name, const uint8_t* data, size_t size);
void writeFuzzFile(const std::string& name, const std::string& bytes);
// Empties the tree.
void clearFuzzTree();

// A fresh door for one input: every global reset, the fake clock, a blank
// 25-row screen, node 1, every configured directory pointing into the tree.
void resetFuzzDoor();

// Files of the tree the door still holds open after an input. When the input
// ended the process they are closed (the process would have ended with
// them); when the door returned normally an open file is a leak and the
// target aborts.
void checkOpenFiles(bool processEnded);

// Runs f; the exit code when it ended the process, -1 when it returned.
// Either way the files of the tree left open are looked at.
template <class F>
int runToEnd(F&& f) {
    try {
        f();
    } catch (const ProcessEnd& end) {
        checkOpenFiles(true);
        return end.code;
    }
    checkOpenFiles(false);
    return -1;
}

// The fake clock the fuzz targets run on (installed by resetFuzzDoor).
FakeClock& fuzzClock();

// How much simulated time one input may spend waiting before it is cut
// short (ProcessEnd with code -2); an hour unless set.
void setFuzzTimeLimit(uint64_t ms);

// Sets string-table entry index (1 to 200) to text (cut to 255), allocating
// the table when it is not there.
void setFuzzStringEntry(int index, const std::string& text);

// The door's window as start-up leaves it: status rows 1-2, the window from
// row 3 to rows, the cursor at its top-left.
void setFuzzWindow(int rows);

// Removes the files a session may write (NODE, log, capture) so they do not
// grow from one input to the next.
void removeSessionFiles();

// Splits an input: the first byte (0 when empty) and the rest.
struct Selector {
    uint8_t choice = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};
Selector splitSelector(const uint8_t* data, size_t size);
