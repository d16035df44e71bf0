/*
 * Gives each test its own new folder under /tmp and deletes it with its contents afterwards.
 */
#include "monitor/monitor_helpers.h"

#include <cstdlib>
#include <filesystem>

void TempFolderTest::SetUp() {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/zorva-monitor-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
}

void TempFolderTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}
