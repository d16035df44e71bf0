#include "app/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/period_ranking.h"
#include "app/report_layout.h"
#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "host/record_scan.h"
#include "pc/text_screen.h"
#include "session/session_watch.h"
#include "util/numbers.h"

namespace {

// How far ahead of the scan the byte counts are fetched: far enough to
// cover the memory's latency, near enough to stay in the cache.
constexpr size_t fetchAheadRecords = 16;

// Only the fields the ranking needs are looked at, the byte count first:
// once the list is full few users pass its last entry, so most records cost
// the one cache line that holds it, read in place, and the name is decoded
// only for those who enter the list. A warm file is still in memory, not in
// the processor's cache: fetching each record's byte count ahead keeps many
// of those reads under way at once. A count that is not a finite number has
// no meaningful rank (NaN never passes the comparison; infinity is kept out
// after it).
void rankRecords(TopList& list, const uint8_t* records, size_t count) {
    UserRecordFields user;
    const size_t at = userUploadBytesOffset();
    const size_t ahead = fetchAheadRecords * userRecordSize;
    double last = list.slots.back().uploadBytes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rec = records + i * userRecordSize;
        if (i + fetchAheadRecords < count) __builtin_prefetch(rec + ahead + at);
        const double bytes = littleEndianDouble(rec + at);
        if (!(bytes > last) || !std::isfinite(bytes) || userHiddenFlag(rec) != 0) continue;
        decodeUserRecord(rec, user);
        rankUser(list, user);
        last = list.slots.back().uploadBytes;
    }
}

// The pass is closed on every way out, an exception included.
struct UsersScan {
    RecordScan scan;
    ~UsersScan() { recordScanEnd(scan); }
};

}  // namespace

void rankUsersWindow(TopList& list, RecordScan& scan, const uint8_t* records, size_t count) {
    // Records read into a buffer are whole as they came; only a mapped
    // window can lose pages under the pass.
    if (scan.by == ScanBy::reading) {
        rankRecords(list, records, count);
        return;
    }
    const TopList before = list;
    rankRecords(list, records, count);
    for (size_t kept = recordScanKept(scan); kept < count; kept = recordScanKept(scan)) {
        list = before;
        count = kept;
        rankRecords(list, records, count);
    }
}

void rankUsersFile(TopList& list, ScanBy by) {
    RecordFile file;
    const std::string path = doorConfig.dataPath + "\\USERS.DAT";
    int error = recordOpen(file, path, userRecordSize, OpenFor::read);
    if (error != dosOk) failOnFile(error, path);
    UsersScan users;
    recordScanBegin(users.scan, file, by);
    for (;;) {
        const uint8_t* records = nullptr;
        size_t count = 0;
        error = recordScanNext(users.scan, records, count);
        if (error != dosOk) {
            recordScanEnd(users.scan);
            failOnFile(error, path);
        }
        if (count == 0) break;
        honourSignals();
        rankUsersWindow(list, users.scan, records, count);
    }
}

namespace {

// File counts wrap as the BBS's 32-bit counters do, computed without
// signed overflow.
int32_t addWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A byte figure that is not a finite number adds nothing.
double addBytes(double total, double value) {
    return std::isfinite(value) ? total + value : total;
}

// A totals file that does not open ends the sum (the first gap); one that
// opens but does not hold a whole record ends the program with its error.
bool addBoardStats(BoardTotals& totals, const std::string& path) {
    RecordFile file;
    if (recordOpen(file, path, boardStatsRecordSize, OpenFor::read) != dosOk) return false;
    uint8_t record[boardStatsRecordSize];
    const int error = recordRead(file, record);
    recordClose(file);
    if (error != dosOk) failOnFile(error, path);
    BoardStatsFields stats;
    decodeBoardStats(record, stats);
    totals.uploadBytes = addBytes(totals.uploadBytes, stats.statsUploadBytes);
    totals.downloadBytes = addBytes(totals.downloadBytes, stats.statsDownloadBytes);
    totals.uploadFiles = addWrapping(totals.uploadFiles, stats.statsUploadFiles);
    totals.downloadFiles = addWrapping(totals.downloadFiles, stats.statsDownloadFiles);
    return true;
}

}  // namespace

// The user goes just after the last entry with a value greater than or
// equal to his own, and everything below moves down one slot, the 30th
// dropping out. Moving the entries below as a block keeps equal values in
// the order they were read, also when a larger value is inserted above a
// run of equal ones (swapping a carried entry down the list would let the
// later of two equal entries pass the earlier one).
void rankUser(TopList& list, const UserRecordFields& user) {
    if (!std::isfinite(user.uploadBytes)) return;
    auto& slots = list.slots;
    size_t place = 0;
    while (place < slots.size() && !(user.uploadBytes > slots[place].uploadBytes)) ++place;
    if (place == slots.size()) return;
    std::move_backward(slots.begin() + static_cast<std::ptrdiff_t>(place), slots.end() - 1, slots.end());
    slots[place] = TopEntry{user.userName, user.uploadBytes};
}

void sumBoardTotals(BoardTotals& totals) {
    const std::string prefix = doorConfig.dataPath + "\\BBS";
    for (int32_t n = 1; n < std::numeric_limits<int32_t>::max(); ++n) {
        if (!addBoardStats(totals, prefix + longToText(n, 0) + ".DAT")) return;
    }
}

void runReport() {
    session.activity = Activity::bulletin;
    TopList list;
    BulletinPeriod period;
    rankDoorBulletin(list, period);
    printReportHeader(period.title);
    printRanking(list);
    BoardTotals totals;
    sumBoardTotals(totals);
    printTotalsAndFooter(totals);
    session.activity = Activity::ending;
    doorEnd();
    screenWriteText("\r\n");
    endProcess(0);
}
