/*
 * Gives the board commands one way to fail and one way to load a node's configuration. usageAnswer
 * settles the command line before anything is read; loadNodeConfig then fills the shared door
 * state, or returns a nonzero code with its line already on standard error.
 */
#include "app/board_command.h"

#include <cstdio>

#include "door/config.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "util/node.h"
#include "util/text.h"

int failCommand(const char* command, const std::string& line, int code) {
    std::fputs((std::string("zorvatop ") + command + ": " + line + "\n").c_str(), stderr);
    return code;
}

int usageAnswer(const char* command, const std::string& problem, bool help, const std::string& usage) {
    // A problem wins over help, so a wrong line that also asks for --help still ends with 2.
    if (!problem.empty()) {
        failCommand(command, problem, exitUsage);
        std::fputs(usage.c_str(), stderr);
        return exitUsage;
    }
    if (help) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    return -1;
}

int loadNodeConfig(const char* command, const std::string& nodeText) {
    const std::string home = environmentValue("TOLVAR");
    if (home.empty()) return failCommand(command, "TOLVAR is not set (the BBS home directory)", exitRefused);
    const int node = nodeNumberOf(nodeText);
    if (node == 0) return failCommand(command, "node number expected [1-225]: " + nodeText, exitRefused);
    const std::string configName = stripTrailingBackslash(home) + "\\" + nodeFileName("CONFIG.", nodeText);
    if (!fileExists(configName)) return failCommand(command, configName + " does not exist!", exitRefused);
    startup.nodeNumber = static_cast<uint8_t>(node);
    int error = dosOk;
    // loadConfig can fail by its return value or by ending the process; fileStep catches the
    // second, and its code takes precedence.
    const int ended = fileStep([&] { error = loadConfig(); });
    if (ended != 0) error = ended;
    if (error != dosOk) return failCommand(command, fileFailureText(configName, error), error);
    return 0;
}
