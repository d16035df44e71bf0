// Time texts: HH:MM:SS, HH:MM and MM-DD-YY, and whole-minute spans.
#pragma once

#include <cstdint>
#include <string>

int32_t secondsUntil(const std::string& start, const std::string& end);
std::string clockText();
std::string dateText();
std::string clockTextShort();
// The date and time of day with the host's offset from UTC, ISO 8601:
// 2026-03-07T21:05:09+01:00.
std::string isoTimestamp();
