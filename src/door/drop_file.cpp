#include "door/drop_file.h"

#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "door/sysop_notice.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/node.h"

namespace {

// Reads the first record of a drop file over dropFile; the open's DOS error
// when the file does not open. A file shorter than its record ends the
// program.
int readDropRecord(const std::string& path) {
    RecordFile file;
    const int opened = recordOpen(file, path, dropRecordSize, OpenFor::read);
    if (opened != dosOk) return opened;
    uint8_t record[dropRecordSize];
    int error = recordRead(file, record);
    recordClose(file);
    if (error != dosOk) failOnFile(error, path);
    decodeDropFile(record, dropFile);
    return dosOk;
}

// The drop files, in the order they are read: each holds the same record,
// so a later one that is read replaces the earlier's contents.
enum class DropUse : uint8_t {
    required,       // start-up has seen it: one that does not open ends the run naming it
    whenAsked,      // CONFIG's readSxDoor, and only when it is there; a failure is a note
};

struct DropFormat {
    const char* prefix;   // the name: prefix, then the node
    const char* label;    // how the sysop's note names it
    DropUse use;
};

constexpr DropFormat dropFormats[] = {
    {"TOLDOOR.", "TOLDOOR", DropUse::required},
    {"SXDOOR.", "SXDOOR", DropUse::whenAsked},
};

void loadDropFormat(const DropFormat& format) {
    const std::string path = doorConfig.dataPath + "\\" + nodeFileName(format.prefix, startup.nodeNumber);
    if (format.use == DropUse::whenAsked && (doorConfig.readSxDoor == 0 || !fileExists(path))) return;
    const int error = readDropRecord(path);
    if (error == dosOk) return;
    if (format.use == DropUse::required) failOnFile(error, path);
    noteToSysop(std::string(format.label) + " not read: " + fileFailureText(path, error));
}

}  // namespace

void loadDropFile() {
    for (const DropFormat& format : dropFormats) loadDropFormat(format);
}

std::string requiredDropFileName(const std::string& dataDir, const std::string& nodeAsTyped) {
    return dataDir + "\\" + nodeFileName(dropFormats[0].prefix, nodeAsTyped);
}
