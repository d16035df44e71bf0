#include "host/out_of_memory.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <unistd.h>

#include "host/process.h"

namespace {

// Below the allocator's threshold for a mapping of its own, so setting it
// aside costs no system call of its own and giving it back refills the heap
// the closing steps draw on.
constexpr size_t reserveBytes = 96 * 1024;
constexpr char lastWords[] = "zorvatop: Not enough memory (exit 203)\n";

void* reserve = nullptr;
void (*closingSteps)() = nullptr;
bool memoryRanOut = false;

void giveBackReserve() {
    memoryRanOut = true;
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// With no exception in flight, memory that ran out before means the
// runtime could not even make the bad_alloc it was to throw.
bool endingByMemory() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return memoryRanOut;
    try {
        std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void endOnTerminate() {
    static bool ending = false;
    if (!ending && endingByMemory()) {
        ending = true;
        std::free(reserve);
        reserve = nullptr;
        if (closingSteps != nullptr) {
            try {
                closingSteps();
            } catch (...) {
            }
        } else {
            (void)!write(2, lastWords, sizeof lastWords - 1);
        }
        _exit(outOfMemoryExit);
    }
    std::abort();
}

}  // namespace

void installOutOfMemoryEnd(void (*end)()) {
    closingSteps = end;
    if (reserve == nullptr) reserve = std::malloc(reserveBytes);
    std::set_new_handler(giveBackReserve);
    std::set_terminate(endOnTerminate);
}
