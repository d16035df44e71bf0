// Every test binary's main: the output floor runs with the session's
// prompts and status line wired in, as the door does, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "session/session_hooks.h"

namespace {

// A node keeps its attach folder for the next node of its board, so every
// fixture board a test runs a door on would leave one behind in the user's
// runtime folder (or /tmp). The run gets a runtime folder of its own,
// removed at the end; tests that name an attach folder still do.
std::string privateRuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorva-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    installSessionHooks();
    const std::string runtime = privateRuntimeFolder();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (!runtime.empty()) std::filesystem::remove_all(runtime, ignored);
    return result;
}
