// The attach side of the monitor: following the board's nodes, one attach
// connection per browser and node, the info queries, taking the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor_state.h"
#include "page_messages.h"

struct lws;

// The folder scan: nodes that started get views and a query, nodes that
// ended leave every page.
void scanNodes(int64_t nowMs);
// Starts the info queries that are due.
void runInfoQueries(int64_t nowMs);
// Joins again every node a page has no view of (it did not answer before).
void openMissingViews();

void browserJoined(Browser* browser, int64_t nowMs);
void browserLeft(Browser* browser);
void browserCommand(Browser* browser, const PageCommand& command);
// Queues a page message, pausing the browser's views when it falls behind.
void sendToBrowser(Browser* browser, char type, int node, std::string_view payload);
// After the browser's socket took its front message.
void browserMessageSent(Browser* browser);

// The libwebsockets callback of the adopted attach sockets.
int attachCallback(lws* wsi, int reason, void* in, size_t len);

// Closes every attach connection (the monitor is stopping).
void closeAllViews();
