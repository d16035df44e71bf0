/*
 * Checks that ending the process throws an exception carrying the exit code, that a block request
 * too large to meet ends the same way, and that environment values come back unchanged, or empty
 * once unset.
 */
#include "host/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "support/sanitized.h"

namespace {

int endCodeOf(void (*action)()) {
    try {
        action();
    } catch (const ProcessEnd& end) {
        return end.code;
    }
    // No code expected here is -1, so an action that merely returns fails the comparison.
    return -1;
}

TEST(Process, EndProcessUnwindsWithTheCode) {
    EXPECT_EQ(endCodeOf([] { endProcess(0); }), 0);
    EXPECT_EQ(endCodeOf([] { endProcess(100); }), 100);
}

TEST(Process, BlocksComeCleared) {
    auto* block = static_cast<uint8_t*>(allocBlock(13056));
    for (size_t i = 0; i < 13056; ++i) ASSERT_EQ(block[i], 0) << i;
    freeBlock(block);
    // A request for zero bytes still gives a pointer, which is freed like any other block.
    void* empty = allocBlock(0);
    EXPECT_NE(empty, nullptr);
    freeBlock(empty);
    freeBlock(nullptr);
}

TEST(Process, AFailedBlockEndsWith203) {
    // The sanitizers' allocator reports an impossible size instead of
    // failing the allocation.
    if (sanitized) GTEST_SKIP();
    EXPECT_EQ(endCodeOf([] { allocBlock(SIZE_MAX / 2); }), 203);
}

TEST(Process, EnvironmentValues) {
    ::setenv("ZORVA_PROCESS_TEST", "C:\\TOLVAR", 1);
    EXPECT_EQ(environmentValue("ZORVA_PROCESS_TEST"), "C:\\TOLVAR");
    ::unsetenv("ZORVA_PROCESS_TEST");
    EXPECT_EQ(environmentValue("ZORVA_PROCESS_TEST"), "");
}

}  // namespace
