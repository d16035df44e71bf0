#include "door/config.h"

#include "door/records.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/numbers.h"

int loadConfig() {
    std::string path = environmentValue("TOLVAR") + "\\CONFIG." + intToText(startup.nodeNumber, 0);
    RecordFile file;
    int error = recordOpen(file, path, configRecordSize, OpenFor::read);
    if (error != dosOk) return error;
    uint8_t record[configRecordSize];
    error = recordRead(file, record);
    recordClose(file);
    if (error != dosOk) endProcess(error);
    decodeConfig(record, doorConfig);
    return dosOk;
}
