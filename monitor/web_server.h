// The monitor's HTTP and WebSocket side, on libwebsockets: the login page,
// the token check on every other request, the page's files, the page's
// WebSocket, and the one event loop the attach sockets join.
#pragma once

#include <string>

#include "options.h"

// Creates the server; false with `error` set when it cannot listen.
bool startWebServer(const MonitorOptions& options, std::string& error);
// Runs until SIGINT or SIGTERM.
void runWebServer();
void stopWebServer();
