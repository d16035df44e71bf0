// The PC's serial hardware, emulated over the COM ports' lines: eight
// 8250/16550 UARTs at the standard addresses (COM1 3F8h IRQ 4 ... COM8 5228h
// IRQ 3), the first 8259 at ports 20h/21h, the interrupt vector table and
// the processor's interrupt flag. A byte arriving on a line raises the
// UART's interrupt when IER, OUT2 and the 8259 mask allow it, and the
// installed routine runs; the end of interrupt re-arms the line.
#pragma once

#include <cstdint>

using InterruptRoutine = void (*)();

uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);

InterruptRoutine interruptVector(uint8_t vector);
void setInterruptVector(uint8_t vector, InterruptRoutine routine);

// CLI and STI.
void disableInterrupts();
void enableInterrupts();
bool interruptsEnabled();

// HLT with a bound: waits until a line has input for an interrupt, at most
// maxMs (under the fake clock a scripted line moves time instead).
void waitForInterrupt(uint32_t maxMs);

// On a PC an arriving byte interrupts the door wherever it is; here the
// line is looked at when the door touches the hardware. The driver calls
// this where it looks at its own ring and finds it empty, so a byte that
// has arrived is in the ring by then.
void serviceInterrupts();

// Power-on state: every UART, the 8259 and the vector table as found at
// boot (tests; the lines stay as they are).
void resetUartEmulation();
// Sends whatever the UARTs' transmit buffers hold (also run before each idle
// wait and at exit).
void flushUartOutput();

// The 8259's in-service bits and interrupt-request bits (tests).
uint8_t picInService();

// Jumpers COM port n's card to a base address and an IRQ line other than
// its standard ones, as the configuration says the PC is wired. A card
// that sat at that address gives way; a line of 8 or more reaches no
// controller (only the first 8259 is emulated).
void wireUart(int comPort, uint16_t base, uint8_t irq);
