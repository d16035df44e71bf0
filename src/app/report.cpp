#include "app/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/report_layout.h"
#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "pc/text_screen.h"
#include "session/session_watch.h"
#include "util/numbers.h"

namespace {

// USERS.DAT is read in blocks of this many records: a few system calls for
// the whole file, and the same memory whatever its size.
constexpr size_t usersPerBlock = 256;

// A user whose byte count is not a finite number has no meaningful rank;
// NaN never compares greater anyway, and infinity is kept out the same way.
bool canEnter(const TopList& list, double uploadBytes) {
    return std::isfinite(uploadBytes) && uploadBytes > list.slots.back().uploadBytes;
}

}  // namespace

void rankUsersFile(TopList& list) {
    RecordFile file;
    const std::string path = doorConfig.dataPath + "\\USERS.DAT";
    int error = recordOpen(file, path, userRecordSize, OpenFor::read);
    if (error != dosOk) failOnFile(error, path);
    // The kernel copies into a cache-line-aligned buffer several times faster
    // than into one a few bytes off, which malloc's blocks are.
    struct alignas(64) UserBlock {
        uint8_t bytes[usersPerBlock * userRecordSize];
    };
    std::unique_ptr<UserBlock> blockStore(new UserBlock);
    uint8_t* const block = blockStore->bytes;
    UserRecordFields user;
    for (;;) {
        size_t count = 0;
        error = recordReadMany(file, block, usersPerBlock, count);
        if (error != dosOk) {
            recordClose(file);
            failOnFile(error, path);
        }
        if (count == 0) break;
        honourSignals();
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* rec = block + i * userRecordSize;
            if (userHiddenFlag(rec) != 0 || !canEnter(list, userUploadBytes(rec))) continue;
            decodeUserRecord(rec, user);
            rankUser(list, user);
        }
    }
    recordClose(file);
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

void addBoardStats(BoardTotals& totals, const std::string& path) {
    RecordFile file;
    int error = recordOpen(file, path, boardStatsRecordSize, OpenFor::read);
    if (error != dosOk) failOnFile(error, path);
    uint8_t record[boardStatsRecordSize];
    error = recordRead(file, record);
    recordClose(file);
    if (error != dosOk) failOnFile(error, path);
    BoardStatsFields stats;
    decodeBoardStats(record, stats);
    totals.uploadBytes = addBytes(totals.uploadBytes, stats.statsUploadBytes);
    totals.downloadBytes = addBytes(totals.downloadBytes, stats.statsDownloadBytes);
    totals.uploadFiles = addWrapping(totals.uploadFiles, stats.statsUploadFiles);
    totals.downloadFiles = addWrapping(totals.downloadFiles, stats.statsDownloadFiles);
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

bool fileReadable(const std::string& path) {
    RecordFile file;
    if (recordOpen(file, path, 1, OpenFor::read) != dosOk) return false;
    recordClose(file);
    return true;
}

void sumBoardTotals(BoardTotals& totals) {
    const std::string prefix = doorConfig.dataPath + "\\BBS";
    for (int32_t n = 1; n < std::numeric_limits<int32_t>::max(); ++n) {
        std::string path = prefix + longToText(n, 0) + ".DAT";
        if (!fileReadable(path)) return;
        addBoardStats(totals, path);
    }
}

void runReport() {
    TopList list;
    rankUsersFile(list);
    printReportHeader();
    printRanking(list);
    BoardTotals totals;
    sumBoardTotals(totals);
    printTotalsAndFooter(totals);
    doorEnd();
    screenWriteText("\r\n");
    endProcess(0);
}
