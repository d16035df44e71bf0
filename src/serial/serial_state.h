// The serial drivers' state: the door's UART driver (port, saved registers,
// the receive ring its interrupt routine fills) and the FOSSIL client's
// request block. The door's reset (resetDoorState) calls down to reset it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/fossil_emu.h"
#include "pc/uart_emu.h"

// ---------------------------------------------------------------------------
// The UART driver's state: port, saved registers, the receive ring shared
// with the receive interrupt routine.
struct UartState {
    uint8_t isOpen = 0;
    uint16_t port = 0;
    uint16_t base = 0;
    uint16_t irq = 0;
    uint16_t vector = 0;
    uint8_t savedIer = 0;
    uint8_t savedLcr = 0;
    uint8_t savedMask = 0;
    InterruptRoutine savedVector = nullptr;
    uint8_t xoffHeld = 0;
    uint64_t xoffSinceMs = 0;      // when the hold began
    uint8_t xoffSpent = 0;         // a hold ran out: XOFF is ignored until XON or another character
    uint8_t ctsFlow = 1;
    uint8_t ctsGivenUp = 0;        // clear to send never came: stop waiting until it shows
    uint8_t threGivenUp = 0;       // the same for a transmit register that never empties
    uint16_t head = 0;
    uint16_t tail = 0;
    uint16_t count = 0;
    uint32_t dropped = 0;          // characters that arrived with the ring full
    std::array<uint8_t, 8193> receiveRing{};
};

// ---------------------------------------------------------------------------
// The FOSSIL client: the request block of interrupt 14h.
struct FossilState {
    FossilRegisters request;
};

extern UartState uart;
extern FossilState fossil;

// Both drivers back to their start-up state.
void resetSerialState();
