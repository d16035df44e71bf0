/*
 * Adds a line to the caller's session log; local mode writes nothing.
 */
#pragma once
#include <string>
void writeLog(const std::string& text);
