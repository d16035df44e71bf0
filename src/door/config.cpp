/*
 * Reads the node's one configuration record and decodes it into the shared doorConfig. The node
 * number in startup must be set first, since it picks the file.
 */
#include "door/config.h"

#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/node.h"

std::string configFileName() {
    return environmentValue("TOLVAR") + "\\" + nodeFileName("CONFIG.", startup.nodeNumber);
}

int loadConfig() {
    const std::string path = configFileName();
    RecordFile file;
    int error = recordOpen(file, path, configRecordSize, OpenFor::read);
    if (error != dosOk) return error;
    uint8_t record[configRecordSize];
    error = recordRead(file, record);
    recordClose(file);
    // Only a failed open goes back to the caller; a short or unreadable record ends the run here.
    if (error != dosOk) failOnFile(error, path);
    decodeConfig(record, doorConfig);
    return dosOk;
}
