// A viewer's bounded output queue: whole frames waiting for its socket. A
// frame that does not fit throws the waiting frames away (a frame already
// part-written is finished, so the stream stays whole) and marks the viewer
// for a fresh whole screen once it reads again.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

constexpr size_t viewerQueueLimit = 64 * 1024;

struct ViewerQueue {
    std::string bytes;            // unsent bytes, frames back to back
    std::deque<size_t> frames;    // unsent bytes of each frame, oldest first
    bool headStarted = false;     // the oldest frame is partly written
    bool dropped = false;         // frames were thrown away: a whole screen is owed
    size_t limit = viewerQueueLimit;
};

// Queues one frame; false when it did not fit and the queue was dropped.
// A frame always goes into an empty queue, however large.
bool queuePush(ViewerQueue& queue, const std::string& frameBytes);
// Queues a frame whatever the limit (the session's last words).
void queuePushAlways(ViewerQueue& queue, const std::string& frameBytes);
// The socket took n bytes from the front.
void queueSent(ViewerQueue& queue, size_t n);
bool queueEmpty(const ViewerQueue& queue);
