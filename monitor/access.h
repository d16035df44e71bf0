// Who may use the monitor: the random token written to a private file at
// start, the cookie the login page sets from it, and the Origin check of
// WebSocket upgrades.
#pragma once

#include <string>
#include <string_view>

// 32 random bytes as 64 lower-case hex digits; empty when the kernel gave none.
std::string makeToken();

// Compares in time independent of where the texts differ.
bool tokenMatches(std::string_view expected, std::string_view given);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), empty if absent.
std::string_view cookieValue(std::string_view header, std::string_view name);

// The value of field `name` in an application/x-www-form-urlencoded body,
// empty if absent. Tokens are hex, so no percent-decoding is needed: a value
// with a '%' or '+' never matches a token anyway.
std::string_view formField(std::string_view body, std::string_view name);

// A page may open the WebSocket only from the monitor's own origin: the
// Origin header must name the same host and port the browser asked for.
bool originAllowed(std::string_view origin, std::string_view host);

// Cookies are per host, not per port: two monitors on one machine keep
// their cookies apart by name.
std::string cookieName(int port);
std::string setCookieValue(int port, std::string_view token);

// Writes the token to `path` with mode 0600 (a fresh file, never through a
// link); false with `error` set when that fails.
bool writeTokenFile(const std::string& path, const std::string& token, std::string& error);
