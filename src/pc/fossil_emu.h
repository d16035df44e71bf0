// The FOSSIL driver on software interrupt 14h, emulated over the COM ports'
// lines. Functions 00h, 01h, 02h, 03h, 04h, 06h, 08h and 0Ch answer as the
// published interface says; a port without a line has no driver.
#pragma once

#include <cstdint>

// The register block handed to interrupt 14h and read back after it.
struct FossilRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;
};

inline uint8_t registerLow(uint16_t reg) { return static_cast<uint8_t>(reg & 0xFFu); }
inline uint8_t registerHigh(uint16_t reg) { return static_cast<uint8_t>(reg >> 8); }
inline uint16_t registerPair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

// Raises interrupt 14h with the block; the answer is left in it.
void interrupt14h(FossilRegisters& regs);

// How long a caller's XOFF may hold the transmit before output resumes.
constexpr uint32_t xoffHoldLimitMs = 30000;

// Forgets every port's buffers and state (tests; the lines stay as they are).
void resetFossilEmulation();
// Sends whatever the ports' transmit buffers hold (also run before each
// idle wait and at exit).
void flushFossilOutput();
