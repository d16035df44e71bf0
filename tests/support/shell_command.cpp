/*
 * Drains a popen pipe to its end, blocking the caller meanwhile.
 */
#include "support/shell_command.h"

#include <cstdio>

std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Waits for the shell to exit; its status is dropped.
    pclose(pipe);
    return out;
}
