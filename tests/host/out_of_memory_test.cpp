// Running out of memory ends with exit code 203 and the closing steps,
// whether the failure reaches main or escapes where nothing can catch it.
#include "host/out_of_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sanitized.h"

namespace {

void sayClosing() {
    const char line[] = "closing steps ran\n";
    (void)!write(2, line, sizeof line - 1);
}

void failToAllocate() {
    throw std::bad_alloc();
}
void (*volatile allocation)() = failToAllocate;

// As a std::string grown in a destructor or a noexcept function would: the
// exception cannot leave, and the runtime terminates.
void failInsideNoexcept() noexcept {
    allocation();
}

TEST(OutOfMemoryDeathTest, AFailureNothingCanCatchEndsWith203AfterTheClosingSteps) {
    EXPECT_EXIT(
        {
            installOutOfMemoryEnd(sayClosing);
            failInsideNoexcept();
        },
        ::testing::ExitedWithCode(203), "closing steps ran");
    EXPECT_EXIT(
        {
            installOutOfMemoryEnd(nullptr);
            failInsideNoexcept();
        },
        ::testing::ExitedWithCode(203), "Not enough memory \\(exit 203\\)");
}

// The runtime ends this way when even the bad_alloc cannot be made.
void failWithNoRoomForTheException() {
    try {
        std::get_new_handler()();
    } catch (const std::bad_alloc&) {
    }
    std::terminate();
}

TEST(OutOfMemoryDeathTest, NoRoomForTheExceptionItselfStillEndsWith203) {
    EXPECT_EXIT(
        {
            installOutOfMemoryEnd(sayClosing);
            failWithNoRoomForTheException();
        },
        ::testing::ExitedWithCode(203), "closing steps ran");
}

void failOtherwise() {
    throw std::string("not a memory failure");
}
void (*volatile otherFailure)() = failOtherwise;
void failOtherwiseInsideNoexcept() noexcept {
    otherFailure();
}

// An abort, not the memory's exit 203 (any death would pass EXPECT_DEATH).
TEST(OutOfMemoryDeathTest, OtherEscapedExceptionsStillAbort) {
    EXPECT_EXIT(
        {
            installOutOfMemoryEnd(sayClosing);
            failOtherwiseInsideNoexcept();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

size_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// Under a limit the door has used up, the first failed allocation gives the
// reserve back and still fails; the closing steps after it have room.
int runOutOfMemory() {
    installOutOfMemoryEnd(sayClosing);
    const rlimit limit{addressSpaceBytes() + 16 * 1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 1;
    std::vector<std::string*> held;
    try {
        for (;;) held.push_back(new std::string(16 * 1024, 'x'));
    } catch (const std::bad_alloc&) {
    }
    if (std::get_new_handler() != nullptr) return 2;
    std::string closing(48 * 1024, 'c');
    std::vector<std::string> lines(64, std::string(200, 'l'));
    return closing.size() + lines.size() > 0 ? 0 : 3;
}

TEST(OutOfMemoryDeathTest, TheFirstFailureGivesTheReserveBackForTheClosingSteps) {
    if (sanitized) GTEST_SKIP() << "the sanitizer maps far more address space than any limit leaves";
    EXPECT_EXIT(std::exit(runOutOfMemory()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
