#pragma once
#include <cstdint>
#include <string>
void checkTimeLeft();
// True when a local key was waiting when the poll began.
bool sessionPoll();
// For work that runs long outside the key wait (the scan of USERS.DAT): a
// termination request ends the door at once, a hang-up ends the session as
// a lost carrier.
void honourSignals();
void setBorderColor(uint8_t colour);
void setCapsLight(bool on);
void setNumLight(bool on);
void setScrollLight(bool on);
// A display file of the caller's language: its text directory, a
// backslash and the name (an unknown language gives no directory).
std::string languageTextFile(const std::string& name);
