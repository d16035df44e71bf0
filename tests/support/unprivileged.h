// Part of a test run without root's rights, so that a refusal the kernel
// makes only to ordinary users (a folder or a file of too narrow a mode) is
// checked when the suite runs as root too.
#pragma once

#include <functional>
#include <string>

// The user and group the rights go to: nobody and nogroup.
constexpr unsigned unprivilegedId = 65534;

// Gives up root's rights for good in this process: no supplementary groups,
// real, effective and saved ids all the unprivileged user's, and no way back.
// True when not root to begin with, or when every step took.
bool dropRootRights();

// Whether this process could drop its rights (false for a root that keeps
// uid 0 but lost the capability to change it). Tried in a child, so the
// caller keeps its own.
bool canDropRootRights();

// When root: hands the tree under dir to the unprivileged user, as a sysop
// owns the board the door runs on; false when some of it stayed. Nothing
// otherwise.
bool giveTreeToUnprivileged(const std::string& dir);

// The result of fn (0 to 253) as computed without root's rights: fn runs
// here when not root, else in a child that drops its rights first and exits
// with it. 254 when the child could not drop them, -1 when it did not exit.
int runUnprivileged(const std::function<int()>& fn);
