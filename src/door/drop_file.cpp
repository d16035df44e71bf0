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

}  // namespace

void loadDropFile() {
    // Start-up has seen TOLDOOR there: one that does not open is named, not
    // taken for an empty caller.
    const std::string tolDoor = doorConfig.dataPath + "\\" + nodeFileName("TOLDOOR.", startup.nodeNumber);
    const int error = readDropRecord(tolDoor);
    if (error != dosOk) failOnFile(error, tolDoor);
    if (doorConfig.readSxDoor == 0) return;
    std::string sxDoor = doorConfig.dataPath + "\\" + nodeFileName("SXDOOR.", startup.nodeNumber);
    if (!fileExists(sxDoor)) return;
    const int sxError = readDropRecord(sxDoor);
    if (sxError != dosOk) noteToSysop("SXDOOR not read: " + fileFailureText(sxDoor, sxError));
}
