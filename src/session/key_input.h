// Key input: the door's heartbeat wait, the caller's keys decoded, the
// application's key read and the edited line.
#pragma once
#include <cstdint>
#include <string>
uint8_t waitForKey();
uint8_t getKey();
std::string lineInput(uint16_t maximum);
// The caller's keys: the line's bytes through the key decoder. Ready when
// a whole key is there (a lone Escape once its pause is over); only while
// the carrier is present.
bool callerKeyReady();
// The next caller key: its byte (DEL and BS are both Backspace, 8), or 0
// for an extended key, whose scan code is then in callerKeys.scan.
uint8_t takeCallerKey();
// Milliseconds until a held sequence settles; -1 when none is held (the
// wait's timer).
int callerKeyMsUntilSettled();
