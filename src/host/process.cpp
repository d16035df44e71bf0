#include "host/process.h"

#include "host/idle.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string heldNotes;

std::string noteLine(const std::string& text) { return "zorvatop: " + text + "\n"; }

void writeError(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(2, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // nobody reads standard error: the note is lost, the door goes on
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void endProcess(int code) {
    // What the caller and the sysop are owed goes out before the unwinding,
    // which can take a while in a static binary (the first exception). A
    // flush that itself ends the process does not flush again.
    static bool flushing = false;
    if (!flushing) {
        flushing = true;
        flushBeforeWait();
        flushing = false;
    }
    throw ProcessEnd{code};
}

void* allocBlock(size_t size) {
    // A zero-sized request still gets a block of its own, so every block the
    // door holds can be told apart and released.
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) endProcess(outOfMemoryExit);
    return block;
}

void freeBlock(void* block) {
    std::free(block);
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

void writeSysopNote(const std::string& text) { writeError(noteLine(text)); }

void holdSysopNote(const std::string& text) { heldNotes += noteLine(text); }

void writeHeldNotes() { writeError(takeHeldNotes()); }

std::string takeHeldNotes() {
    std::string notes;
    notes.swap(heldNotes);
    return notes;
}
