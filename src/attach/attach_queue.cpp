/*
 * Keeps two records of the same unsent data in step: bytes holds the text and frames the unsent
 * length of each frame, so the lengths add up to bytes.size() after each call.
 */
#include "attach/attach_queue.h"

namespace {

void dropWaiting(ViewerQueue& q) {
    // With 10, 50 and 20 bytes unsent and the first frame begun, only those 10 stay.
    if (q.headStarted && !q.frames.empty()) {
        const size_t head = q.frames.front();
        q.bytes.resize(head);
        q.frames.resize(1);
    } else {
        q.bytes.clear();
        q.frames.clear();
        q.headStarted = false;
    }
    q.dropped = true;
}

}  // namespace

void queuePushAlways(ViewerQueue& q, const std::string& frameBytes) {
    if (frameBytes.empty()) return;
    q.bytes += frameBytes;
    q.frames.push_back(frameBytes.size());
}

bool queuePush(ViewerQueue& q, const std::string& frameBytes) {
    if (!q.bytes.empty() && q.bytes.size() + frameBytes.size() > q.limit) {
        dropWaiting(q);
        return false;
    }
    queuePushAlways(q, frameBytes);
    return true;
}

void queueSent(ViewerQueue& q, size_t n) {
    if (n > q.bytes.size()) n = q.bytes.size();
    q.bytes.erase(0, n);
    while (n > 0 && !q.frames.empty()) {
        // Sending 15 from frames of 10 and 20 pops the first and leaves 15 of the second, now
        // started.
        if (n >= q.frames.front()) {
            n -= q.frames.front();
            q.frames.pop_front();
            q.headStarted = false;
        } else {
            q.frames.front() -= n;
            q.headStarted = true;
            n = 0;
        }
    }
}

bool queueEmpty(const ViewerQueue& q) {
    return q.bytes.empty();
}
