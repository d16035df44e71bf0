// Terminal key sequences to PC keys, for every terminal the door reads: the
// sysop's, a viewer's and the caller's. Bytes go in one at a time, in as
// many reads as they came; PC keys come out as the BIOS gives them: an
// ordinary key as its byte (DEL, a terminal's Backspace, as the PC's 8), an
// extended key as 0 and its scan code. The general forms are decoded (CSI parameters and a final byte, SS3
// with an optional modifier digit, the modifier as parameter - 1 with bits
// Shift 1, Alt 2, Ctrl 4, Meta 8), so xterm, VTE, tmux, rxvt, VT220 and the
// Linux console are all read by the same tables.
#pragma once

#include <cstdint>
#include <string>

#include "host/cp437.h"

// How long a lone Escape (or ESC O, which is also Alt-O) waits for the rest
// of a sequence before it stands as a key of its own.
constexpr uint32_t escapePauseMs = 60;
// How long a sequence cut off in the middle waits before it is dropped.
constexpr uint32_t sequencePauseMs = 400;

struct KeyDecoder {
    enum class State : uint8_t { ground, escape, csi, ss3, linuxFunction };
    State state = State::ground;
    static constexpr int maxParams = 8;
    uint16_t params[maxParams] = {};
    uint8_t paramCount = 0;      // parameters begun (a digit or a separator seen)
    bool foreign = false;        // private marker or intermediate: a report, not a key
    uint64_t lastByteMs = 0;     // when the held sequence last grew
    std::string keys;            // PC key bytes decoded; those from keysTaken on not yet taken
    size_t keysTaken = 0;
    Utf8Decoder utf8;
    // The caller's line hands over CP437 (its filter has taken UTF-8 back):
    // bytes from 80h on are keys as they stand.
    bool cp437Input = false;
    // The terminal is asked for its cursor position (the caller's charset
    // probe, an ESC [6n in a text): ESC [ row ; column R is its answer,
    // never a key, whatever the row.
    bool cursorReports = false;
};

// A byte that comes after a held sequence's pause settles it first and
// never joins it.
void keyDecoderFeed(KeyDecoder& decoder, uint8_t byte, uint64_t nowMs);
void keyDecoderFeed(KeyDecoder& decoder, const std::string& bytes, uint64_t nowMs);
// Settles a held sequence whose pause is over: a lone Escape becomes 27,
// ESC O becomes Alt-O, a cut-off sequence is dropped.
void keyDecoderSettle(KeyDecoder& decoder, uint64_t nowMs);
// Milliseconds until the held sequence settles; -1 when nothing is held.
int keyDecoderMsUntilSettled(const KeyDecoder& decoder, uint64_t nowMs);
bool keyDecoderHasKey(const KeyDecoder& decoder);
// The next PC key byte; 0 when none (check keyDecoderHasKey first).
uint8_t keyDecoderTake(KeyDecoder& decoder);
