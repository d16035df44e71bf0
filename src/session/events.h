/*
 * Keeps the next scheduled event in session, runs it and words it.
 */
#pragma once
#include <string>
void loadNextEvent();
void runDueEvent();
std::string nextEventText();
