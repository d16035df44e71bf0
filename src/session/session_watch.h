#pragma once
#include <cstdint>
void checkTimeLeft();
// True when a local key was waiting when the poll began.
bool sessionPoll();
void setBorderColor(uint8_t colour);
void setCapsLight(bool on);
void setNumLight(bool on);
void setScrollLight(bool on);
