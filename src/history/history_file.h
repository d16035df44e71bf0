// The board's upload history: one SQLite file, ZORVATOP.DB in the data
// directory or wherever TOLVAR_HISTORY says. Snapshots write it, one
// transaction each; the bulletins of a period read it. Every failure comes
// back as a DOS error number with its cause in words, so the commands and
// the door name the file and end as they do for the board's other files.
// SQLite is called from this folder only.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

enum class HistoryAccess { read, write };

struct History {
    sqlite3* db = nullptr;
    std::string path;                  // host path
    HistoryAccess access = HistoryAccess::read;
    bool empty = false;                // read: no snapshot was ever finished in it
    int error = 0;                     // the last failure's DOS error number, 0 when none
    std::string cause;                 // ... in words

    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History();                        // what is not committed is rolled back
};

// Written into the file's header: the schema's version (PRAGMA
// user_version) and the file's owner (PRAGMA application_id, "ZRVA").
constexpr int historyVersion = 1;
constexpr int32_t historyApplicationId = 0x5A525641;
// How long a snapshot waits for another one that holds the file, and a
// reader for a checkpoint under way.
constexpr int historyWriteWaitMs = 5000;
constexpr int historyReadWaitMs = 2000;

// TOLVAR_HISTORY when set, else ZORVATOP.DB in the data directory (a DOS
// path, resolved as the door resolves the board's files).
std::string historyPath(const std::string& dataPath);

// Opens the file and starts its one transaction: for reading a read
// transaction on the latest commit (nothing is created or written, and no
// write access is needed); for writing the write lock, taken within
// historyWriteWaitMs, with the schema created in a new or empty file.
// A file that is not a zorvatop history, or one of a newer schema, is left
// untouched. Result 0 or the DOS error (also in history.error).
int historyOpen(History& history, const std::string& path, HistoryAccess access);
// Commits the write transaction (synced to the disk), then hands the
// write-ahead log back to the file and empties it.
int historyCommit(History& history);
void historyClose(History& history);
// "<path>: <cause> (DOS error <n>)"
std::string historyFailureText(const History& history);
