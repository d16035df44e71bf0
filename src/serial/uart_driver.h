// The door's own driver for an 8250/16550 UART on the first 8259: the port
// table, the receive interrupt routine with its 8192-character ring, polled
// sending with clear-to-send and XON/XOFF flow control.
#pragma once

#include <cstdint>
#include <string>

struct UartPort {
    uint16_t base;
    uint8_t irq;
};
// Indexed by COM port 1 to 8 ([0] unused).
extern const UartPort uartPortTable[9];

constexpr uint32_t uartRingSize = 8192;
// Bounds on the waits in a send (the design leaves them open): clear to send
// and the transmit holding register give up after these; an XOFF holds the
// output at most xoffHoldMs.
constexpr uint32_t uartCtsWaitMs = 2000;
constexpr uint32_t uartThreWaitMs = 1000;
constexpr uint32_t uartXoffHoldMs = 30000;

void uartReset();
bool uartOpen(uint16_t port, uint16_t speed, uint16_t base, uint16_t irq, uint16_t vector,
              uint8_t dataBits, char parity, uint8_t stopBits);
void uartClose();
// The line control value for the parity letter, stop and data bits.
uint8_t uartLineControl(char parity, uint8_t stopBits, uint8_t dataBits);
void uartReceiveInterrupt();
bool uartCharReady();
char uartReadChar();
void uartSendChar(char c);
void uartSendText(const std::string& text);
void uartSendLine(const std::string& text);
bool uartCarrier();
bool uartRing();
void uartHangUp();
void uartDrainInput();
