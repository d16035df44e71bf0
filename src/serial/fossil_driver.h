// The door's client of the FOSSIL interface on interrupt 14h: one request
// block, one call per operation.
#pragma once

#include <cstdint>
#include <string>

// Clears the request block, sets AH = function, DX = port and the further
// input registers AL and BX, raises interrupt 14h; the answer stays in
// fossil.request.
void fossilCall(uint8_t function, uint16_t port, uint8_t al = 0, uint16_t bx = 0);

// The line-settings byte of function 00h.
uint8_t lineSettingsByte(uint16_t speed, uint8_t dataBits, char parity, uint8_t stopBits);

// Function 04h; when no driver answers, the message lines and exit code 1.
void fossilCheckDriver(uint16_t port);
// True when the line byte has a code for the speed: 100 to 9600 as the
// BBS's table lists them, 19200 and 38400.
bool fossilSpeedListed(uint16_t speed);
// Function 00h with the line byte. For a speed the byte has no code for no
// call is made: the line keeps its speed and format, as a locked port does.
void fossilOpen(uint16_t port, uint16_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
bool fossilCharReady(uint16_t port);
char fossilReadChar(uint16_t port);
void fossilSendText(uint16_t port, const std::string& text);
void fossilSendLine(uint16_t port, const std::string& text);
bool fossilCarrier(uint16_t port);
bool fossilRing(uint16_t port);
void fossilDrain(uint16_t port);
// True when the carrier is gone at the end.
bool fossilHangUp(uint16_t port);
