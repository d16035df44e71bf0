// The messages between the monitor and its page, one per WebSocket binary
// message: a type byte, the node number (2 bytes, little-endian), then the
// payload.
//
// Monitor to page:
//   A  admitted: the token was right (node 0, no payload); nothing else is
//      sent before it
//   N  node info: the node's key=value lines (node, caller, line, time_on,
//      time_left, doing, viewers) and rows=<screen rows incl. status>
//   S  whole screen (ANSI, CP437 as UTF-8): reset the terminal, then draw
//   U  update (ANSI)
//   K  keyboard: "1" taken, "0" given back
//   R  refused: one line from the node
//   E  ended: how the session ended
//   G  gone: the node left, drop its tile
// Page to monitor:
//   a  the token (node 0): the first message, and the only one taken
//      before it was right
//   t  take the keyboard, the token again as payload
//   r  release it
//   k  keys (raw terminal bytes)
// A message is at most kPageMessageLimit bytes; the page sends a long paste
// as several k messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kPageMessageLimit = 4096;

struct PageCommand {
    char type = 0;
    int node = 0;
    std::string_view payload;
};

std::string pageMessage(char type, int node, std::string_view payload);

// False for a message too short or of an unknown type.
bool parsePageCommand(std::string_view message, PageCommand& command);
