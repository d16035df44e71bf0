// The node's state in words for the attach viewers' node list: the caller,
// the line, time on and left, what the node is doing.
#pragma once

#include <string>

// key=value lines: caller, line, time_on and time_left (minutes), doing.
std::string sessionInfoText();
// The word of what the node is doing ("bulletin", "line chat", ...).
const char* activityName();
