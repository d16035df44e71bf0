// Who may use the monitor: the random token written to a private file at
// start, which the page presents as the first message of its WebSocket, and
// the Origin check of WebSocket upgrades. Nothing of it is a cookie: a
// browser sends cookies to every port of a host, so any local user's web
// server on another port would receive one.
#pragma once

#include <string>
#include <string_view>

// 32 random bytes as 64 lower-case hex digits; empty when the kernel gave none.
std::string makeToken();

// Compares in time independent of where the texts differ.
bool tokenMatches(std::string_view expected, std::string_view given);

// A page may open the WebSocket only from the monitor's own origin: the
// Origin header must name the same host and port the browser asked for.
bool originAllowed(std::string_view origin, std::string_view host);

// Writes the token to `path` with mode 0600 (a fresh file, never through a
// link); false with `error` set when that fails.
bool writeTokenFile(const std::string& path, const std::string& token, std::string& error);
