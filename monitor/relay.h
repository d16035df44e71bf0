// One browser's outgoing queue. The monitor never drops part of a node's
// stream itself: when a browser falls behind, it stops reading that
// browser's attach connections, so each node's own viewer queue fills and
// is dropped there, and the node sends a whole screen once the monitor reads
// again. The queue here stays bounded by the high mark (which grows with the
// nodes watched) plus what was already read, and a stuck browser never makes
// a node wait.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

struct Relay {
    std::deque<std::string> messages;   // each with the sender's headroom in front
    size_t bytes = 0;                   // payload bytes queued
    // Reading from the nodes stops above highMark plus perNodeMark for each
    // node watched: a page that opens takes every node's screen at once.
    size_t highMark = 256 * 1024;
    size_t perNodeMark = 8 * 1024;
    size_t watched = 0;
    size_t lowMark = 64 * 1024;         // read again below this
    size_t headroom = 0;                // bytes kept free before each payload
    bool paused = false;
};

enum class FlowChange { none, pause, resume };

// Queues one message; says `pause` when the queue just passed the high mark.
FlowChange relayPush(Relay& relay, std::string_view payload);

// The message to send next (headroom included); empty when none is queued.
std::string* relayFront(Relay& relay);

// Drops the front message once sent; says `resume` when the queue just fell
// below the low mark after a pause.
FlowChange relayPop(Relay& relay);
