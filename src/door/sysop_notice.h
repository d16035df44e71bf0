// Telling the sysop about a failure the session survives.
#pragma once
#include <string>
// Shown in place of the second status row for ten seconds, and written
// to standard error (held for the normal screen when that is the sysop's
// terminal).
void noteToSysop(const std::string& text);
