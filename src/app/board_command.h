// What the sysop's commands on a board (bulletin, snapshot) share: the
// node's CONFIG found and read as the door's start-up does, and errors as
// one line on standard error.
#pragma once

#include <string>

#include "host/process.h"

constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// "zorvatop <command>: <line>" on standard error; returns code.
int failCommand(const char* command, const std::string& line, int code);
// What a command line that is wrong (the problem in a line, then the usage,
// on standard error, 2) or asks for --help (the usage on standard output, 0)
// ends with; -1 to go on.
int usageAnswer(const char* command, const std::string& problem, bool help, const std::string& usage);
// TOLVAR, the node number and CONFIG.<node>, as the door checks them; 0
// when the configuration is loaded, else the exit code after its line.
int loadNodeConfig(const char* command, const std::string& nodeText);

// Runs one step that ends the process on a file error (the door's file
// operations do); the error's code comes back, 0 when the step ran through.
template <typename Step>
int fileStep(Step step) {
    try {
        step();
    } catch (const ProcessEnd& end) {
        return end.code;
    }
    return 0;
}
