// One pass over a record file from its first record to its last, in windows
// of whole records: the door's one large read (USERS.DAT). A file is seen
// through a read-only mapping of a few megabytes at a time, released behind
// the pass, so no byte is copied and the resident size stays the same
// whatever the file's size. Windows sit at the file's own 2 MB alignment, so
// that the kernel can map a large page-cache folio with one entry instead of
// 512. A file that cannot be mapped, or that one read takes whole, is read
// into a buffer instead. A file cut short while a window is mapped costs no crash:
// the pages it lost read as zeros, and recordScanKept says how many records
// of the window the file still holds whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/dos_files.h"

enum class ScanBy { mapping, reading };

struct RecordScan {
    RecordFile file;
    ScanBy by = ScanBy::mapping;
    size_t windowRecords = 0;       // records per window
    uint64_t nextOffset = 0;        // where the next window starts
    uint64_t windowOffset = 0;      // where the current window starts
    size_t windowCount = 0;         // records in the current window
    const uint8_t* records = nullptr;
    void* mapBase = nullptr;        // the current mapping, page-aligned
    size_t mapLength = 0;
    void* reserved = nullptr;       // the address range the windows are mapped into
    size_t reservedLength = 0;
    uint8_t* buffer = nullptr;      // the reading buffer
    bool guarded = false;           // the SIGBUS handler is in place
    bool readSmall = false;         // a file of one read window is read, not mapped
};

// The windows' size: about 4 MB mapped (a few page-table walks per window
// and still far below the door's memory budget), 256 KB read, which keeps
// the kernel's copy in the processor's cache.
constexpr size_t scanMapBytes = 4u << 20;
constexpr size_t scanReadBytes = 256u << 10;

// Takes over an open file (recordOpen); recordScanEnd closes it. One pass
// at a time.
// windowBytes 0 chooses the size above for the way the file is scanned; a
// file to be mapped that one read window holds whole is then read instead.
void recordScanBegin(RecordScan& scan, RecordFile& file, ScanBy by = ScanBy::mapping,
                     size_t windowBytes = 0);
// The next window: count whole records at records, valid until the next
// call. count 0 at the end of the file (a trailing partial record is not
// counted). A file that grows during the pass is read to its new end.
// Result 0 or a DOS error number.
int recordScanNext(RecordScan& scan, const uint8_t*& records, size_t& count);
// How many records of the current window the file still holds whole; fewer
// than the window's count when the file was cut while the window was being
// read, and what came from the rest is to be taken back. The next window
// starts after the records kept.
size_t recordScanKept(RecordScan& scan);
int recordScanEnd(RecordScan& scan);
