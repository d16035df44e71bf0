// The exit code a call ends the door with, for tests of fatal paths.
#pragma once

#include <functional>

// Runs fn; the code of the ProcessEnd it ends with, or -1 when it returns.
int exitCodeOf(const std::function<void()>& fn);
