// The BBS's conference files, read on demand for the CONFNUM, CONFNAME and
// LASTDIR codes: CONFCFG.<node> (one fixed-column line per conference),
// CONFDATA.<node> in the conference's directory and <access>.NFO. Each
// lookup opens, scans and closes its file; nothing is cached.
#include "door/conference.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/node.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

// Columns from..to (from 1) of a line, as far as the line reaches.
std::string columns(const std::string& line, size_t from, size_t to) {
    if (line.size() < from) return "";
    return line.substr(from - 1, to - from + 1);
}

// A file the code needs: a failure ends the run with its DOS error number.
void openRequired(TextFile& file, const std::string& path) {
    int error = textOpenRead(file, path);
    if (error != dosOk) failOnFile(error, path);
}

// The next line; false at the end of the file. A read error ends the run
// when the file is required, else it ends the search like the file's end.
bool nextLine(TextFile& file, std::string& line, bool required) {
    if (textEof(file)) return false;
    int error = textReadLine(file, line);
    if (error == dosOk) return true;
    if (required) {
        textClose(file);
        endProcess(error);
    }
    return false;
}

// The next line that is not a comment (";" first); false at the end.
bool nextDataLine(TextFile& file, std::string& line, bool required) {
    while (nextLine(file, line, required)) {
        if (line.empty() || line[0] != ';') return true;
    }
    return false;
}

std::string confcfgName(const std::string& directory, uint8_t node) {
    return directory + "\\" + nodeFileName("CONFCFG.", node);
}

// Columns 20-39 up to the first blank, "_" standing for a blank.
std::string nameField(const std::string& line) {
    std::string field = columns(line, 20, 39);
    size_t blank = field.find(' ');
    if (blank != std::string::npos) field.resize(blank);
    for (char& c : field) {
        if (c == '_') c = ' ';
    }
    return field;
}

}  // namespace

int16_t confPosition(uint8_t conference) {
    TextFile file;
    openRequired(file, doorConfig.conferencePath + "\\" + dropFile.confAccess + ".NFO");
    // 16-bit arithmetic: a list longer than 32767 entries wraps, as the
    // result's own width does.
    uint16_t position = 1;
    int16_t result = -1;
    std::string line;
    if (conference == 0) result = 0;
    while (conference != 0 && nextLine(file, line, true) && !line.empty()) {
        if (upperCase(wordAt(line, 1)) != "CONFERENCE") continue;
        int16_t listed = textToInt(wordAt(line, 2));
        if (listed == conference) result = static_cast<int16_t>(position);
        if (listed != 0) ++position;
    }
    textClose(file);
    return result;
}

std::string confName(uint8_t conference) {
    TextFile file;
    openRequired(file, confcfgName(stripTrailingBackslash(doorConfig.systemPath), dropFile.dropNodeNumber));
    std::string name;
    std::string line;
    while (nextDataLine(file, line, true)) {
        if (line.empty()) break;   // an empty line ends every search
        if (line.compare(0, 10, "CONFERENCE") != 0) continue;
        if (textToInt(columns(line, 14, 16)) == conference) {
            name = nameField(line);
            break;
        }
    }
    textClose(file);
    return name;
}

std::string confDirectory(uint8_t conference) {
    TextFile file;
    if (textOpenRead(file, confcfgName(doorConfig.systemPath, startup.nodeNumber)) != dosOk) return "";
    const std::string wanted = intToText(conference, 0);
    std::string directory;
    std::string line;
    while (nextDataLine(file, line, false) && !line.empty()) {
        if (wordAt(line, 2) == wanted) {
            directory = wordAt(line, 4);
            break;
        }
    }
    textClose(file);
    return directory;
}

uint8_t confLastDir(uint8_t conference) {
    std::string directory = confDirectory(conference);
    TextFile file;
    openRequired(file, directory + "\\" + nodeFileName("CONFDATA.", startup.nodeNumber));
    uint8_t best = 0;
    std::string line;
    while (nextDataLine(file, line, true)) {
        if (upperCase(wordAt(line, 1)) != "CONF_FILEPATH") continue;
        int16_t number = textToInt(wordAt(line, 2));
        // Only the low byte is kept, as the field it stands for.
        if (number > best) best = static_cast<uint8_t>(static_cast<uint16_t>(number) & 0xFFu);
    }
    textClose(file);
    return best;
}
