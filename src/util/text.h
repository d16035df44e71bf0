// Text utilities: every text holds at most 255 characters of code page 437;
// positions count from 1.
#pragma once

#include <cstdint>
#include <string>

std::string stripTrailingBackslash(const std::string& text);
bool containsChar(const std::string& text, char c);
std::string upperCase(const std::string& text);
std::string fitWidth(const std::string& text, int width, bool pad);
std::string wordAt(const std::string& text, int wordNumber);
