// One day of the upload history: every record of USERS.DAT, in order,
// against the latest snapshot. A user is a record under one name: a record
// whose name changed holds a new user from this day on, a name that left
// one record and turns up at another (USERS.DAT packed) is the same user
// moved, a user USERS.DAT no longer holds ends. A row is written only
// where a user's figure changed. Taking a day again replaces it: the day is
// then as if this snapshot had been its only one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_file.h"
#include "history/live_figures.h"

// snapshotBegin's result for a day before the latest snapshot: a snapshot
// records the board as it is now, so it cannot go back behind a later one.
constexpr int snapshotDayRefused = -1;

struct SnapshotStatements;

struct Snapshot {
    History* history = nullptr;
    std::string day;                  // YYYY-MM-DD
    std::string lastSeenDay;          // the snapshot before this one; empty when none
    bool replacing = false;           // the day was taken before
    std::vector<LiveEntry> before;    // the latest snapshot's records
    std::vector<LiveEntry> after;     // this one's, as they are taken
    std::vector<uint8_t> kept;        // before's records whose user is still there
    struct Unmatched {
        uint32_t record;              // 0-based
        std::string name;             // CP437
        double bytes;
        uint8_t hidden;
    };
    std::vector<Unmatched> unmatched; // records whose name the latest snapshot did not have there
    std::unique_ptr<SnapshotStatements> statements;

    Snapshot();
    ~Snapshot();
};

struct SnapshotSummary {
    std::string day;
    int64_t users = 0;                // records of USERS.DAT
    int64_t changed = 0;              // users whose figure changed since the snapshot before
    bool replaced = false;
};

// Starts the day's snapshot in a history open for writing. Result 0, a DOS
// error, or snapshotDayRefused (the cause in history.cause).
int snapshotBegin(Snapshot& snapshot, History& history, const std::string& day);
// The next record of USERS.DAT (the first is record 1). A figure that is
// not a finite number counts as 0, as it adds nothing to the board.
int snapshotTake(Snapshot& snapshot, std::string_view cp437Name, double bytes, uint8_t hidden);
// Settles new, moved and ended users, writes the latest figures and the
// day's row. taken: when (ISO 8601). historyCommit then makes it the board's.
int snapshotFinish(Snapshot& snapshot, const std::string& taken, SnapshotSummary& summary);
