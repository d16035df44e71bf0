#include "door/drop_file.h"

#include "door/records.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/numbers.h"

namespace {

// Reads the first record of a drop file over dropFile; false when the file
// does not open. A file shorter than its record ends the program.
bool readDropRecord(const std::string& path) {
    RecordFile file;
    if (recordOpen(file, path, dropRecordSize, OpenFor::read) != dosOk) return false;
    uint8_t record[dropRecordSize];
    int error = recordRead(file, record);
    recordClose(file);
    if (error != dosOk) endProcess(error);
    decodeDropFile(record, dropFile);
    return true;
}

}  // namespace

void loadDropFile() {
    std::string node = intToText(startup.nodeNumber, 0);
    readDropRecord(doorConfig.dataPath + "\\TOLDOOR." + node);
    if (doorConfig.readSxDoor == 0) return;
    std::string sxDoor = doorConfig.dataPath + "\\SXDOOR." + node;
    if (!fileExists(sxDoor)) return;
    readDropRecord(sxDoor);
}
