/*
 * Simulates a communications line from events scheduled on the monotonic clock. add keeps them in
 * time order, and catchUp applies those that have come due to the input queue and the line
 * signals. Receiving, transmitting, waiting and the signal queries each call catchUp first, so
 * they see the line as it stands at that moment. Sent bytes, their times and control changes are
 * recorded as they happen.
 */
#include "testing/scripted_line.h"

#include <algorithm>

#include "host/clock.h"

void ScriptedLine::add(uint32_t ms, Kind kind, bool on, const std::string& bytes) {
    Event e{monotonicMs() + ms, kind, on, bytes};
    // upper_bound places the event after others of the same moment, so they apply in the order
    // added: carrier on at 100, then bytes at 100, delivers the bytes.
    auto later = std::upper_bound(events_.begin(), events_.end(), e.atMs,
                                  [](uint64_t t, const Event& ev) { return t < ev.atMs; });
    events_.insert(later, e);
}

void ScriptedLine::receiveAfter(uint32_t ms, const std::string& bytes) {
    add(ms, Kind::bytes, true, bytes);
}
void ScriptedLine::carrierAfter(uint32_t ms, bool on) { add(ms, Kind::carrier, on, ""); }
void ScriptedLine::ringAfter(uint32_t ms, bool on) { add(ms, Kind::ring, on, ""); }
void ScriptedLine::ctsAfter(uint32_t ms, bool on) { add(ms, Kind::cts, on, ""); }

void ScriptedLine::catchUp() {
    uint64_t now = monotonicMs();
    size_t done = 0;
    for (; done < events_.size() && events_[done].atMs <= now; ++done) {
        const Event& e = events_[done];
        switch (e.kind) {
        case Kind::bytes:
            // Bytes reach a line only while the connection is up.
            if (carrier_) input_.insert(input_.end(), e.bytes.begin(), e.bytes.end());
            break;
        case Kind::carrier: carrier_ = e.on; break;
        case Kind::ring: ring_ = e.on; break;
        case Kind::cts: cts_ = e.on; break;
        }
    }
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(done));
}

size_t ScriptedLine::receive(uint8_t* buffer, size_t max) {
    catchUp();
    size_t n = 0;
    while (n < max && !input_.empty()) {
        buffer[n++] = input_.front();
        input_.pop_front();
    }
    // Flood text fills the buffer only after scheduled input. floodTaken runs on across calls, so
    // the pattern continues where it stopped: with "abc" and 4 taken, the next byte is "b".
    while (n < max && carrier_ && !flood.empty() && floodTaken < floodLimit)
        buffer[n++] = static_cast<uint8_t>(flood[floodTaken++ % flood.size()]);
    return n;
}

bool ScriptedLine::transmit(const uint8_t* data, size_t length) {
    catchUp();
    // Recorded before the carrier test, so a failed attempt leaves a time here but no entry in
    // transmitEnds.
    transmitTimes.push_back(monotonicMs());
    if (!carrier_) return false;
    sent.append(reinterpret_cast<const char*>(data), length);
    transmitEnds.push_back(sent.size());
    // The search covers everything sent so far, so a text split over two calls also matches. The
    // call that completes it still succeeds; the carrier is gone for the next one.
    if (!dropCarrierOnText.empty() && sent.find(dropCarrierOnText) != std::string::npos)
        carrier_ = false;
    return true;
}

void ScriptedLine::waitInput(uint32_t maxMs) {
    catchUp();
    if (!input_.empty() || maxMs == 0) return;
    uint64_t now = monotonicMs();
    uint64_t wait = maxMs;
    // Waits no longer than the next event: with maxMs 1000 and an event 300 ms away it waits 300.
    // catchUp has removed what was due, so the subtraction cannot wrap. If that event only changes
    // a signal, the wait ends without input.
    if (!events_.empty() && events_.front().atMs - now < wait) wait = events_.front().atMs - now;
    delayMs(static_cast<uint32_t>(wait));
    catchUp();
}

bool ScriptedLine::carrier() {
    catchUp();
    return carrier_;
}

bool ScriptedLine::ring() {
    catchUp();
    return ring_;
}

bool ScriptedLine::clearToSend() {
    catchUp();
    return cts_;
}

void ScriptedLine::setDtr(bool on) {
    controls.push_back({monotonicMs(), "DTR", on});
    dtr_ = on;
    // Raising DTR again does not restore the carrier; that takes a carrier event.
    if (!on && dropCarrierOnDtr) carrier_ = false;
}

void ScriptedLine::setRts(bool on) {
    controls.push_back({monotonicMs(), "RTS", on});
    rts_ = on;
}

size_t ScriptedLine::waitingBytes() {
    catchUp();
    return input_.size();
}
