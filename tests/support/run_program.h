// Runs a built binary for an end-to-end test: arguments, environment
// changes, bytes for its standard input (sent after a delay, the pipe kept
// open until the program ends unless asked otherwise), a time limit; gives
// back the exit code and everything written to standard output and error.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    std::vector<std::string> args;                              // argv[1] on
    std::vector<std::pair<std::string, std::string>> setEnv;    // added or replaced
    std::vector<std::string> unsetEnv;
    std::string input;            // written to standard input after inputDelayMs
    int inputDelayMs = 0;
    bool closeInputAfterWrite = false;
    int timeoutMs = 20000;        // then SIGKILL; the result says timedOut
};

struct ProgramResult {
    int exitCode = -1;            // 128 + n when ended by signal n
    bool timedOut = false;
    std::string out;
    std::string err;
};

ProgramResult runProgram(const std::string& path, const ProgramRun& run);
