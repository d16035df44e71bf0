#pragma once
#include <string>
// The capture file's DOS name: the log directory and TOLCAP.<node>.
std::string captureFileName();
// Opens the capture file for appending, creating it when missing. 0 or the
// DOS error number; nothing is ended here.
int openCapture();
// The sysop's capture key: capture off, or on; a file that will not open
// leaves capture off and tells the sysop why.
void toggleCapture();
void captureLine();
void closeCapture();
