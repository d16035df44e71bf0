/*
 * Turns typed text into a node number and builds per-node file names; unreadable and out-of-range
 * text share one answer, 0, which lies below lowestNode.
 */
#include "util/node.h"

#include <cstdint>

#include "util/numbers.h"

int nodeNumberOf(const std::string& text) {
    bool ok = false;
    const int64_t value = textToLong(text, &ok);
    return ok && value >= lowestNode && value <= highestNode ? static_cast<int>(value) : 0;
}

std::string nodeFileName(const std::string& prefix, int node, const std::string& suffix) {
    return prefix + std::to_string(node) + suffix;
}

std::string nodeFileName(const std::string& prefix, const std::string& nodeAsTyped) {
    return prefix + nodeAsTyped;
}
