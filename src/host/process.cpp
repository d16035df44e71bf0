#include "host/process.h"

#include "host/idle.h"

#include <cstdlib>

namespace {

constexpr int outOfMemory = 203;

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
    if (block == nullptr) endProcess(outOfMemory);
    return block;
}

void freeBlock(void* block) {
    std::free(block);
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
