// The test line: bytes arrive at set moments of the (fake) clock, the
// carrier, ring and clear-to-send change when told; everything sent and
// every control-line change is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "line/line.h"

class ScriptedLine : public Line {
public:
    struct ControlChange {
        uint64_t atMs;      // monotonic time of the change
        std::string line;   // "DTR" or "RTS"
        bool on;
    };

    // Scripted events, relative to now.
    void receiveAfter(uint32_t ms, const std::string& bytes);
    void receiveNow(const std::string& bytes) { receiveAfter(0, bytes); }
    void carrierAfter(uint32_t ms, bool on);
    void ringAfter(uint32_t ms, bool on);
    void ctsAfter(uint32_t ms, bool on);

    // Modem behaviour: the carrier drops when DTR goes down, or when the
    // output contains this text (empty: never).
    bool dropCarrierOnDtr = true;
    std::string dropCarrierOnText;

    // A caller who never stops sending: once the scripted bytes are taken,
    // every receive hands out this text over and over (empty: none), up to
    // floodLimit bytes in all, so a door that never leaves its receive loop
    // ends the flood instead of the test.
    std::string flood;
    size_t floodLimit = 1u << 20;
    size_t floodTaken = 0;

    // What the door did.
    std::string sent;
    std::vector<uint64_t> transmitTimes;    // one entry per transmit call
    std::vector<size_t> transmitEnds;       // the size of sent after each
    std::vector<ControlChange> controls;
    std::vector<LineSettings> settings;
    unsigned drains = 0;

    size_t receive(uint8_t* buffer, size_t max) override;
    bool transmit(const uint8_t* data, size_t length) override;
    void waitInput(uint32_t maxMs) override;
    bool carrier() override;
    bool ring() override;
    bool clearToSend() override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    void applySettings(const LineSettings& s) override { settings.push_back(s); }
    void drainOutput() override { ++drains; }
    bool pollCostsSystemCall() override { return false; }

    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    size_t waitingBytes();

private:
    enum class Kind { bytes, carrier, ring, cts };
    struct Event {
        uint64_t atMs;
        Kind kind;
        bool on;
        std::string bytes;
    };
    void add(uint32_t ms, Kind kind, bool on, const std::string& bytes);
    void catchUp();

    std::vector<Event> events_;   // in time order
    std::deque<uint8_t> input_;
    bool carrier_ = true;
    bool ring_ = false;
    bool cts_ = true;
    bool dtr_ = true;
    bool rts_ = true;
};
