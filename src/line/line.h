// The caller's line behind a COM port: what the emulated FOSSIL driver and
// the emulated UART talk to. Each COM port's backing is chosen with
// TOLVAR_COM<n>: stdio, fd:<N>, listen:<addr>:<port>, tty:<device>, each
// optionally followed by +telnet and +utf8 or +cp437. A port without a
// setting has no line at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "line/caller_terminal.h"

// Line settings as the drivers program them (FOSSIL line byte, UART LCR and
// divisor). A tty applies them with termios; the other backings ignore them.
struct LineSettings {
    uint32_t speed = 19200;
    uint8_t dataBits = 8;
    char parity = 'N';       // N, E or O
    uint8_t stopBits = 1;
};

class Line {
public:
    virtual ~Line() = default;
    // Bytes that have already arrived, without waiting; 0 when none (or the
    // connection is gone: see carrier).
    virtual size_t receive(uint8_t* buffer, size_t max) = 0;
    // Sends all of it, waiting while the other side is full. False when the
    // connection is gone (the carrier is then lost).
    virtual bool transmit(const uint8_t* data, size_t length) = 0;
    // Blocks until input may be waiting or the connection changes, at most
    // maxMs. Under the fake clock a scripted line moves time instead.
    virtual void waitInput(uint32_t maxMs) = 0;
    // The connection is open (data carrier detect).
    virtual bool carrier() = 0;
    virtual bool ring() { return false; }
    virtual bool clearToSend() { return true; }
    // DTR down hangs up a connection; up again does not reopen it.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool) {}
    virtual void applySettings(const LineSettings&) {}
    // Waits until everything written has left (a serial device's queue).
    virtual void drainOutput() {}
    // The descriptor the idle wait watches for caller input; -1 when none.
    virtual int inputDescriptor() { return -1; }
    // A second descriptor whose hang-up the idle wait should notice (the
    // output side of a pipe pair); -1 when none.
    virtual int hangupDescriptor() { return -1; }
    // Looking for input costs a system call (the emulated devices then look
    // at most once a millisecond between waits).
    virtual bool pollCostsSystemCall() { return true; }
    // The caller's side is a terminal (a serial device, a terminal handed
    // over), which may answer the charset probe; the backing looked when
    // it opened.
    virtual bool leadsToTerminal() { return false; }
    // What is known of the caller's terminal. A line without filters knows
    // nothing: CP437, not asked.
    virtual CallerTerminal terminal() { return CallerTerminal{}; }
    // Sends the charset probe, when the charset is still to be found on a
    // line where a terminal answers; false when no probe went out.
    virtual bool startTerminalProbe() { return false; }
    // Milliseconds the probe still waits for its answer, -1 once it has
    // settled: it takes what has arrived first, and settles as CP437 once
    // probeAnswerMs have passed.
    virtual int terminalProbeMsLeft() { return -1; }
};

constexpr int maxComPorts = 8;

// The line of COM port n (1 to 8), opened from TOLVAR_COM<n> on the first
// call (a listen backing accepts its caller then). Null when the port has no
// setting or its backing could not be opened (see lineProblem).
Line* comLine(int comPort);
// Why the port's backing could not be opened ("Cannot open serial device
// /dev/ttyS9: No such file or directory"); empty when it opened or has no
// setting.
std::string lineProblem(int comPort);
// Writes a line problem to standard error (the BBS's log keeps it).
void reportLineProblem(const std::string& text);
// One line of help for a port that leads nowhere because its TOLVAR_COM<n>
// is not set, or is set to something that is no line setting; empty when
// the line opened, or failed for a reason lineProblem gives.
std::string lineSettingHelp(int comPort);
// Puts a line in place of the port's backing (tests, or a caller's own
// backing); null forgets it. The line is not owned.
void installLine(int comPort, Line* line);
// Closes every line opened from the environment and forgets installed ones.
void closeAllLines();
// Shows the sysop a line's notice ("Waiting for a caller on ..."); the
// console installs it. Without it notices are not shown.
void setLineNoticeHook(void (*show)(const std::string& text));
// How long a caller may take nothing from a full connection before the line
// counts as gone (30 seconds; tests shorten it).
void setLineWriteStallMs(int ms);

// Parsed form of a TOLVAR_COM<n> value.
enum class LineKind { none, stdio, fd, listen, tty };
struct LineSpec {
    LineKind kind = LineKind::none;
    int fd = -1;
    std::string address;     // listen address, or the tty device
    uint16_t port = 0;
    bool telnet = false;
    bool utf8 = false;       // +utf8: the charset forced to UTF-8
    bool cp437 = false;      // +cp437: forced to CP437
    std::string error;       // set when the text does not parse
};
LineSpec parseLineSpec(const std::string& text);
// Opens a backing from its description. Null and problem set on failure.
Line* openLineFromSpec(const LineSpec& spec, std::string& problem);
