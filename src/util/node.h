// The node: its number as the BBS and the sysop type it, 1 to 225, and the
// names of the files the board keeps per node (CONFIG.7, LOG7.TXT,
// node7.sock).
#pragma once

#include <string>

constexpr int lowestNode = 1;
constexpr int highestNode = 225;

// The node a text names: a whole number (decimal, or $ and hex digits)
// judged before any cut to 16 bits, so 65537 is refused like 226; 0 when it
// names no node.
int nodeNumberOf(const std::string& text);
// A node file's name: the prefix, the node in decimal, the suffix.
std::string nodeFileName(const std::string& prefix, int node, const std::string& suffix = "");
// The same with the node as typed, for the checks that look for the file
// under the name the BBS gave (CONFIG.01 for 01).
std::string nodeFileName(const std::string& prefix, const std::string& nodeAsTyped);
