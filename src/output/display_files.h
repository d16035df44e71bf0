/*
 * Shows BBS screen files, returning false when none opens.
 */
#pragma once
#include <string>
bool displayFile(const std::string& name);
/* Prefers the shared ALL screen to the group's. */
bool displayFilePlain(const std::string& name);
