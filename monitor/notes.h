// What the monitor writes to standard error while it runs. A kind of note
// that comes again and again (bad requests from a client that keeps
// sending them, a node that keeps refusing) is written once and then
// counted: at most one line of a kind as it comes and one sum per minute.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int64_t kNoteWindowMs = 60000;

struct NoteKind {
    int64_t windowStartMs = 0;
    bool open = false;           // a window runs: its first note was written
    long held = 0;               // notes of this window not written
};

// The kinds: what the web server refused or failed at, and what went wrong
// with a node's socket.
enum class Note { web, nodes, count };
using NoteKinds = std::array<NoteKind, static_cast<size_t>(Note::count)>;

// The line to write for a note of this kind now, or "" when it is only
// counted. A window that is over must have had its notesDue() first.
std::string noteArrived(NoteKind& kind, int64_t nowMs, std::string_view text);
// The sum of the held notes once their window is over, or "".
std::string notesDue(NoteKind& kind, int64_t nowMs);

// Writes `text` as a note of `kind` ("zorva-monitor: " in front), as the
// window allows.
void writeNote(NoteKinds& kinds, Note kind, int64_t nowMs, std::string_view text);
// Writes the sums that are due (the monitor's tick calls it).
void writeDueNotes(NoteKinds& kinds, int64_t nowMs);

// The running monitor's notes, by the web server's clock (defined there).
void note(Note kind, std::string_view text);

// Out of memory: the closing line, the token file removed, exit 203.
// Allocates nothing; used where a std::bad_alloc is caught.
[[noreturn]] void endOutOfMemory(const char* tokenPath);
