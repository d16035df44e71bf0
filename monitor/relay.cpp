// The browser queue's marks.
#include "relay.h"

// Keeps a byte count beside the queue and reports only the crossings: pause once above the high
// limit, then resume once below the low mark.
FlowChange relayPush(Relay& relay, std::string_view payload) {
    std::string message(relay.headroom, '\0');
    message.append(payload);
    relay.messages.push_back(std::move(message));
    relay.bytes += payload.size();
    // With two nodes watched the limit is 262144 + 16384 = 278528 bytes.
    if (relay.paused || relay.bytes <= relay.highMark + relay.watched * relay.perNodeMark) return FlowChange::none;
    relay.paused = true;
    return FlowChange::pause;
}

std::string* relayFront(Relay& relay) {
    return relay.messages.empty() ? nullptr : &relay.messages.front();
}

FlowChange relayPop(Relay& relay) {
    if (relay.messages.empty()) return FlowChange::none;
    // Only payload was counted on the way in, so the headroom is left out again.
    relay.bytes -= relay.messages.front().size() - relay.headroom;
    relay.messages.pop_front();
    if (!relay.paused || relay.bytes >= relay.lowMark) return FlowChange::none;
    relay.paused = false;
    return FlowChange::resume;
}
