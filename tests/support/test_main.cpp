// Every test binary's main: the output floor runs with the session's
// prompts and status line wired in, as the door does, then the tests.
#include <gtest/gtest.h>

#include "session/session_hooks.h"

int main(int argc, char** argv) {
    installSessionHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
