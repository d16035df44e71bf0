// Display files: screens kept by the BBS as .PCB (for everybody), .ANS and
// .ASC (by terminal), optionally one per access group.
#include "output/display_files.h"

#include "door/state.h"
#include "keys/key_names.h"
#include "output/pipeline.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/text.h"

namespace {

constexpr size_t pieceLimit = 255;

const char* const displayExtensions[] = {".PCB", ".ANS", ".ASC"};

bool anyFormExists(const std::string& name) {
    for (const char* extension : displayExtensions) {
        if (fileExists(name + extension)) return true;
    }
    return false;
}

// A name ending in ALL (any case) asks for the caller's access group: the
// ALL is replaced by confAccess.
bool asksForGroup(const std::string& name) {
    return name.size() >= 3 && upperCase(name.substr(name.size() - 3)) == "ALL";
}

std::string groupName(const std::string& name) {
    return name.substr(0, name.size() - 3) + dropFile.confAccess;
}

// The translated form prefers the group's own screen when it has one.
std::string groupForTranslated(const std::string& name) {
    if (!asksForGroup(name)) return name;
    const std::string group = groupName(name);
    return anyFormExists(group) ? group : name;
}

// The plain form prefers the shared ALL screen and falls back to the group.
std::string groupForPlain(const std::string& name) {
    if (!asksForGroup(name)) return name;
    return anyFormExists(name) ? name : groupName(name);
}

bool hasExtension(const std::string& name) {
    const size_t start = name.find_last_of("\\/:");
    const size_t dot = name.find('.', start == std::string::npos ? 0 : start + 1);
    return dot != std::string::npos;
}

std::string withExtension(const std::string& name) {
    if (hasExtension(name)) return name;
    if (fileExists(name + ".PCB")) return name + ".PCB";
    return name + "." + dropFile.emulation;
}

// The page-pausing settings both forms leave behind: text after a display
// file is paged.
void finishTranslated() {
    if (session.pausing == 0) session.lineCount = 1;
    session.pausing = 1;
}

bool stopRequested() {
    if (session.stopDisplay == 0) return false;
    session.stopDisplay = 0;
    return true;
}

// A line ends where a carriage return comes next (or the file ends); a bare
// line feed does not end it.
bool atLineEnd(TextFile& file) {
    uint8_t next = 0;
    return !textPeekChar(file, next) || next == enterKey;
}

void showPiece(std::string& piece) {
    if (!piece.empty()) printText(piece);
    piece.clear();
}

// One line of the file, in pieces of at most 255 characters, a new piece at
// every Escape so that each ANSI sequence starts a piece. The CR LF ending
// the previous line is read (and dropped) at the start of this one.
void showTranslatedLine(TextFile& file) {
    std::string piece;
    piece.reserve(pieceLimit);
    do {
        uint8_t c = 0;
        if (!textReadChar(file, c)) break;
        if (c == enterKey || c == lineFeedKey) continue;
        if (c == escapeKey) showPiece(piece);
        piece.push_back(static_cast<char>(c));
        if (piece.size() >= pieceLimit) showPiece(piece);
    } while (!atLineEnd(file));
    showPiece(piece);
}

}  // namespace

bool displayFile(const std::string& name) {
    ActivityScope showing(Activity::display);
    TextFile file;
    if (textOpenRead(file, withExtension(groupForTranslated(name))) != dosOk) {
        finishTranslated();
        return false;
    }
    bool stop = false;
    while (!textEof(file) && !stop && session.displayFilesOff == 0) {
        showTranslatedLine(file);
        if (!textEof(file)) printLine("");
        stop = stopRequested();
    }
    textClose(file);
    finishTranslated();
    return true;
}

bool displayFilePlain(const std::string& name) {
    TextFile file;
    if (textOpenRead(file, withExtension(groupForPlain(name))) != dosOk) {
        session.pausing = 1;
        return false;
    }
    bool stop = false;
    while (!textEof(file) && !stop && session.displayFilesOff == 0) {
        std::string line;
        const int error = textReadLine(file, line, pieceLimit);
        if (error != dosOk) endProcess(error);
        printRawLine(line);
        stop = stopRequested();
    }
    textClose(file);
    session.pausing = 1;
    return true;
}
