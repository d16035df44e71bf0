#pragma once
#include <array>
#include <cstdint>
#include <string>
#include "door/records.h"
#include "host/record_scan.h"
struct TopEntry {
    std::string userName;
    double uploadBytes = 0.0;
};
struct TopList {
    std::array<TopEntry, 30> slots;   // slot 1 is [0]
};
struct BoardTotals {
    double uploadBytes = 0.0;
    double downloadBytes = 0.0;
    int32_t uploadFiles = 0;
    int32_t downloadFiles = 0;
};
void rankUser(TopList& list, const UserRecordFields& user);
// Reads USERS.DAT from the data directory into the list (hidden users
// skipped); a failing open or read ends the program with its DOS error.
// Mapped unless told to read (the benchmarks and tests compare the two).
void rankUsersFile(TopList& list, ScanBy by = ScanBy::mapping);
// Ranks one window of the pass; when the file was cut while the window was
// read, the list is as if only the records the file still holds whole had
// been in it.
void rankUsersWindow(TopList& list, RecordScan& scan, const uint8_t* records, size_t count);
// The board's totals: BBS1.DAT, BBS2.DAT, ... up to the first that does
// not open.
void sumBoardTotals(BoardTotals& totals);
[[noreturn]] void runReport();
