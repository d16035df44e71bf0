// Notes on standard error, counted per kind and minute; the out-of-memory end.
#include "notes.h"

#include <unistd.h>

#include <cerrno>

namespace {

// A write may take only part of the text, so each pass drops what was taken and goes on with the
// rest. Nothing is allocated here, which endOutOfMemory relies on.
void writeAll(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(2, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // nobody reads standard error: the note is lost
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// An empty line is how notesDue and noteArrived say there is nothing to write.
void writeLine(std::string_view line) {
    if (line.empty()) return;
    std::string out = "zorva-monitor: ";
    out.append(line);
    out += '\n';
    writeAll(out);
}

}  // namespace

std::string noteArrived(NoteKind& kind, int64_t nowMs, std::string_view text) {
    // After a note at 0 ms, one at 59999 is only counted; one at 60000 opens a new window.
    if (kind.open && nowMs - kind.windowStartMs < kNoteWindowMs) {
        ++kind.held;
        return {};
    }
    kind.open = true;
    kind.windowStartMs = nowMs;
    kind.held = 0;
    return std::string(text);
}

std::string notesDue(NoteKind& kind, int64_t nowMs) {
    if (!kind.open || nowMs - kind.windowStartMs < kNoteWindowMs) return {};
    kind.open = false;
    const long held = kind.held;
    kind.held = 0;
    if (held == 0) return {};
    return std::to_string(held) + (held == 1 ? " more note" : " more notes") + " like that in the last minute";
}

void writeNote(NoteKinds& kinds, Note kind, int64_t nowMs, std::string_view text) {
    NoteKind& k = kinds[static_cast<size_t>(kind)];
    // The sum of a finished window goes out first: noteArrived would set its count back to zero
    // and lose it.
    writeLine(notesDue(k, nowMs));
    writeLine(noteArrived(k, nowMs, text));
}

void writeDueNotes(NoteKinds& kinds, int64_t nowMs) {
    for (NoteKind& kind : kinds) writeLine(notesDue(kind, nowMs));
}

void endOutOfMemory(const char* tokenPath) {
    static const char line[] = "zorva-monitor: Not enough memory (exit 203)\n";
    writeAll(std::string_view(line, sizeof line - 1));
    if (tokenPath && *tokenPath) unlink(tokenPath);
    // Ends at once, without running destructors or exit handlers.
    _exit(203);
}
