#pragma once
#include <cstdint>
#include <string>
// Every end closes the capture file while capture is on; capture belongs to
// the output floor above, so the session installs the close here
// (installSessionHooks).
extern void (*closeCaptureHook)();
// The normal end after the report: memory released, capture closed, link
// closed, line left up.
void doorEnd();
// The early end of a session; never returns.
[[noreturn]] void closeDoor(uint8_t code, const std::string& reason, bool dropLine);
// A file the door cannot do without failed: the link and the capture file
// are released as at the normal end, the closing lines name the file and the
// cause, and the run ends with the DOS error number.
[[noreturn]] void failOnFile(int error, const std::string& dosPath);
// The same end for a failure whose line is already in words (a file that
// is not what it should be, a setting the door cannot use).
[[noreturn]] void failWithCause(int code, const std::string& cause);
// The closing lines of a run that ran out of memory (main ends it with 203).
void showOutOfMemory();
// The banner line that opens the start-up failure and closing messages.
std::string doorKitBanner();
// The three start-up failure lines, then exit code 1. help, when given, is
// the line for standard error that says what to change on the host.
[[noreturn]] void failStartup(const std::string& message, const std::string& help = "");
