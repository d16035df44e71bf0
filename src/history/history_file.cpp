// Opening the history: the file is checked before SQLite sees it (a plain
// file, or none yet for a snapshot, with only plain files of SQLite's
// beside it), then its header says whether it is
// ours and of a schema this door knows, before anything is written. The
// write-ahead log stays beside the file between snapshots, so a reader
// that may not write the folder can still read it.
#include "history/history_file.h"

#include <cstdlib>

#include "history/statement.h"
#include "host/dos_files.h"
#include "host/process.h"

namespace {

// Days are local dates YYYY-MM-DD; a user is a record of USERS.DAT under one
// name, from the first snapshot that saw it to the last (last_day NULL while
// USERS.DAT still holds it). figures has a row only where a user's figure
// changed, with the figure before, so a period's growth is read from its
// own rows; live holds every record's latest figure, packed, for the next
// snapshot to compare against.
const char schema[] =
    "PRAGMA application_id = 1515345473;"
    "PRAGMA user_version = 1;"
    "CREATE TABLE snapshots ("
    "  day TEXT PRIMARY KEY NOT NULL,"
    "  taken TEXT NOT NULL,"
    "  users INTEGER NOT NULL,"
    "  changed INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE users ("
    "  id INTEGER PRIMARY KEY,"
    "  record INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  name_cp437 BLOB NOT NULL,"
    "  hidden INTEGER NOT NULL,"
    "  first_day TEXT NOT NULL,"
    "  last_day TEXT,"
    "  final_bytes REAL"
    ");"
    "CREATE INDEX users_ended ON users (last_day) WHERE last_day IS NOT NULL;"
    "CREATE TABLE figures ("
    "  day TEXT NOT NULL,"
    "  user INTEGER NOT NULL,"
    "  bytes REAL NOT NULL,"
    "  previous REAL NOT NULL,"
    "  PRIMARY KEY (day, user)"
    ") WITHOUT ROWID;"
    "CREATE TABLE live ("
    "  block INTEGER PRIMARY KEY,"
    "  entries BLOB NOT NULL"
    ");";

static_assert(historyApplicationId == 1515345473, "the schema's text names the same application id");

bool missingError(int error) {
    return error == dosFileNotFound || error == dosPathNotFound;
}

// A new history is made in a folder that must be there.
int checkFolder(History& history) {
    const size_t slash = history.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : history.path.substr(0, slash == 0 ? 1 : slash);
    if (hostEntryKind(folder, true) == HostEntry::folder) return 0;
    return historyFail(history, dosPathNotFound, dosErrorText(dosPathNotFound));
}

// SQLite's own files beside the history, which it opens by name: a fifo
// there would hold the open for ever (a caller's session with it), and a
// link or a folder is none of its files.
const char* const companionSuffixes[] = {"-journal", "-wal", "-shm"};

// The companions sit beside the file the history's path leads to.
int checkCompanions(History& history) {
    std::string base = history.path;
    if (char* real = ::realpath(history.path.c_str(), nullptr)) {
        base = real;
        std::free(real);
    }
    for (const char* suffix : companionSuffixes) {
        const std::string companion = base + suffix;
        const HostEntry kind = hostEntryKind(companion, false);
        if (kind != HostEntry::missing && kind != HostEntry::regular)
            return historyFail(history, dosAccessDenied, "access denied: " + companion + " is not a plain file");
    }
    return 0;
}

// What is at the path before SQLite opens it. A reader takes a plain file
// (through a link too); a snapshot also takes no file at all, never a link.
// Beside it only plain files or nothing.
int checkEntry(History& history) {
    const bool write = history.access == HistoryAccess::write;
    int error = dosOk;
    switch (hostEntryKind(history.path, !write, &error)) {
    case HostEntry::regular: return checkCompanions(history);
    case HostEntry::link:
        return historyFail(history, dosAccessDenied, "access denied: a link (a snapshot never writes through one)");
    case HostEntry::folder:
    case HostEntry::other: return historyFail(history, dosAccessDenied, "access denied, not a plain file");
    case HostEntry::missing: break;
    }
    if (write && error == dosFileNotFound) {
        if (const int folder = checkFolder(history)) return folder;
        return checkCompanions(history);
    }
    std::string cause = dosErrorText(error);
    if (error == dosFileNotFound) cause += ": no snapshot has been taken yet (zorvatop snapshot <node>)";
    return historyFail(history, missingError(error) || error == dosAccessDenied ? error : dosAccessDenied, cause);
}

// The file's owner and schema, from its header and its table of tables.
// empty: a new file, or one whose first snapshot never finished.
int checkOwner(History& history, bool& empty) {
    int64_t owner = 0;
    int64_t version = 0;
    int64_t tables = 0;
    if (const int error = queryInt(history, "PRAGMA application_id", owner)) return error;
    if (const int error = queryInt(history, "PRAGMA user_version", version)) return error;
    if (const int error = queryInt(history, "SELECT count(*) FROM sqlite_schema", tables)) return error;
    empty = owner == 0 && version == 0 && tables == 0;
    if (empty) return 0;
    if (owner != historyApplicationId)
        return historyFail(history, dosInvalidData, "not a zorvatop upload history (another program's database)");
    if (version > historyVersion)
        return historyFail(history, dosInvalidData,
                           "written by a newer zorvatop (history version " + std::to_string(version) +
                               "; this one reads version " + std::to_string(historyVersion) + ")");
    if (version < historyVersion) return historyFail(history, dosInvalidData, "damaged (no history version)");
    return 0;
}

// A reader's open or first read failed where SQLite needs the shared-memory
// file beside the history: without write access to the folder it can only
// use the one the snapshot left there.
int readerFailure(History& history, int rc) {
    if ((rc & 0xFF) != SQLITE_READONLY && (rc & 0xFF) != SQLITE_CANTOPEN) return historyResult(history, rc);
    const std::string shm = history.path + "-shm";
    if (hostEntryKind(shm, true) != HostEntry::missing && (rc & 0xFF) == SQLITE_CANTOPEN)
        return historyResult(history, rc);
    return historyFail(history, dosAccessDenied,
                       "access denied: its folder is not writable here and " + shm +
                           " is missing or unreadable (a snapshot leaves it beside the history)");
}

int openConnection(History& history) {
    const bool write = history.access == HistoryAccess::write;
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW : SQLITE_OPEN_READONLY;
    const int rc = sqlite3_open_v2(history.path.c_str(), &history.db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return write ? historyResult(history, rc) : readerFailure(history, rc);
    sqlite3_extended_result_codes(history.db, 1);
    // The log files stay beside the history whoever closes it last, even
    // after a failure: a reader that may not write the folder needs them.
    int persist = 1;
    sqlite3_file_control(history.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_busy_timeout(history.db, write ? historyWriteWaitMs : historyReadWaitMs);
    // Sorts and temporary indexes stay in memory: nothing else is written.
    // A snapshot's pages (a few megabytes on a large board) stay in the
    // cache until it commits, and pages are read through a mapping.
    const int pragmas = sqlite3_exec(history.db,
                                     "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536; "
                                     "PRAGMA mmap_size = 268435456",
                                     nullptr, nullptr, nullptr);
    if (pragmas == SQLITE_OK) return 0;
    return write ? historyResult(history, pragmas) : readerFailure(history, pragmas);
}

// The snapshot's settings: a write-ahead log, emptied when the snapshot
// ends, and every commit synced to the disk.
int prepareWriting(History& history) {
    std::string mode;
    if (const int error = queryText(history, "PRAGMA journal_mode = WAL", mode)) return error;
    if (mode != "wal") return historyFail(history, dosAccessDenied, "access denied: its write-ahead log cannot be made");
    return execute(history, "PRAGMA synchronous = FULL; PRAGMA journal_size_limit = 0");
}

int beginWriting(History& history) {
    bool empty = false;
    if (const int error = checkOwner(history, empty)) return error;
    // Pages of 16 KB: a snapshot writes its packed figures in a quarter of
    // the calls; the size is only taken by a file without tables yet.
    if (empty)
        if (const int error = execute(history, "PRAGMA page_size = 16384")) return error;
    if (const int error = prepareWriting(history)) return error;
    if (const int error = execute(history, "BEGIN IMMEDIATE")) {
        if (error == dosSharingViolation)
            history.cause = "busy: another snapshot or program has held it for over " +
                            std::to_string(historyWriteWaitMs / 1000) + " s";
        return error;
    }
    // Another snapshot may have made the file ours while this one waited.
    if (const int error = checkOwner(history, empty)) return error;
    return empty ? execute(history, schema) : 0;
}

int beginReading(History& history) {
    if (const int error = execute(history, "BEGIN")) return error;
    // The first read opens the file and its log: where that fails for want
    // of write access, say what the folder lacks.
    const int rc = sqlite3_exec(history.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return readerFailure(history, rc);
    return checkOwner(history, history.empty);
}

}  // namespace

History::~History() {
    historyClose(*this);
}

std::string historyPath(const std::string& dataPath) {
    const std::string chosen = environmentValue("TOLVAR_HISTORY");
    if (!chosen.empty()) return chosen;
    return hostPath(dataPath + "\\ZORVATOP.DB");
}

int historyOpen(History& history, const std::string& path, HistoryAccess access) {
    historyClose(history);
    history.path = path;
    history.access = access;
    history.error = 0;
    history.cause.clear();
    history.empty = false;
    if (const int error = checkEntry(history)) return error;
    if (const int error = openConnection(history)) return error;
    return access == HistoryAccess::write ? beginWriting(history) : beginReading(history);
}

int historyCommit(History& history) {
    if (const int error = execute(history, "COMMIT")) return error;
    // The log goes back into the file now and is emptied: the next process
    // to open the history would otherwise take every frame in it as new,
    // and the log would only grow. A reader meanwhile keeps it for later.
    sqlite3_wal_checkpoint_v2(history.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return 0;
}

void historyClose(History& history) {
    if (history.db == nullptr) return;
    sqlite3_close_v2(history.db);
    history.db = nullptr;
}

std::string historyFailureText(const History& history) {
    return history.path + ": " + history.cause + " (DOS error " + std::to_string(history.error) + ")";
}
