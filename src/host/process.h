// The process: its end with an exit code, the door's memory blocks, the
// environment.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// Thrown by endProcess; main catches it, restores the console and returns
// the code. Tests catch it and look at the code.
struct ProcessEnd {
    int code;
};

[[noreturn]] void endProcess(int code);

// The exit code of a run that ran out of memory, wherever it did.
constexpr int outOfMemoryExit = 203;

// A block of the door's memory, cleared to zero. Failure ends the process
// with exit code 203.
void* allocBlock(size_t size);
void freeBlock(void* block);

// The value of an environment variable, empty when unset.
std::string environmentValue(const char* name);

// Lines for the sysop on standard error, each "zorvatop: " and the text (the
// BBS's log keeps them). writeSysopNote writes at once, for a session that
// goes on; holdSysopNote keeps the line until writeHeldNotes, which main
// calls once the console has put the terminal back, so the help that goes
// with a refusal follows the closing lines and nothing draws over it.
void writeSysopNote(const std::string& text);
void holdSysopNote(const std::string& text);
void writeHeldNotes();
// The held lines, each ended by a newline, taken: a fresh door (tests, fuzz
// targets) starts without any.
std::string takeHeldNotes();

// Signals: SIGPIPE and SIGXFSZ ignored; SIGHUP marks the caller's line as
// hung up; SIGINT, SIGTERM and every other signal that would end the
// process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
// SIGPOLL, SIGPWR, SIGSTKFLT, the real-time signals) restore the console
// and end with 128 + the signal; SIGABRT puts the terminal back and ends by
// its default action.
void installSignalHandlers();
// Adds every signal that ends the process to set: the ones the handlers
// above end the door on, SIGHUP, SIGXFSZ and the real-time signals (for
// code that holds them back around a step that must not be cut short).
void addEndingSignals(sigset_t& set);
// What a second termination request runs before the default action ends the
// process: puts the sysop's terminal back. Must be async-signal-safe; the
// console installs it when it takes the terminal.
void setSignalRestoreHook(void (*restore)());
// Set by SIGHUP; the line backings report no carrier once it is set.
bool hangupSignalled();
// A termination request (SIGINT, SIGTERM, ...) that arrived; 0 when none. The idle wait checks it and
// ends the process cleanly.
int terminationSignal();
// Ends the process with 128 + the signal once one arrived: pending output is
// flushed first, and main restores the console on the way out. Does nothing
// while the end is held back.
void checkTerminationSignal();
// Held while the door closes itself, so a late signal does not cut the
// closing steps short.
void holdTermination(bool hold);
// What a wait watches so that a signal wakes it at once: the pipe the
// handlers write to and the queue of real-time signals, as one descriptor;
// -1 before installSignalHandlers. drainSignalWakeups empties both and takes
// a queued signal as a termination request.
int signalWakeDescriptor();
void drainSignalWakeups();
// A wait's poll that watched signalWakeDescriptor and found it quiet has
// looked at the queue: the next termination check need not read it.
void signalQueueSeenEmpty();
// A file the process removes on every way out, signals included (the attach
// socket); an empty path sets none. The path is kept where a signal handler
// can reach it without allocating.
void setRemoveOnExit(const std::string& path);
// Removes that file now and forgets it. Async-signal-safe.
void removeOnExitNow();
// Forgets signals that arrived (tests).
void resetSignalState();
