// A shell command's standard output, for the tests that drive tmux.
#pragma once

#include <string>

std::string runCommand(const std::string& command);
