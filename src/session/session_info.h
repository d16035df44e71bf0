// The node's state in words for the attach viewers' node list: the caller,
// the line, time on and left, what the node is doing, the caller's terminal.
#pragma once

#include <string>

// key=value lines: caller, line, time_on and time_left (minutes), doing,
// and the caller's terminal.
std::string sessionInfoText();
// The caller's terminal as key=value lines: terminal, window, charset,
// charset_from, each left out while not known (all of them for a local
// session).
std::string callerTerminalInfo();
// The word of what the node is doing ("bulletin", "line chat", ...).
const char* activityName();
