/*
 * Runs the history's SQL and turns SQLite result codes into a DOS error and a cause kept on the
 * History. A caller prepares a Statement, binds its parameters, steps it and reads columns while a
 * row is current. prepare, execute and step pass their result through historyResult, so callers
 * need only test for nonzero. A success leaves an earlier error and cause in place, so both count
 * only after a nonzero return.
 */
#include "history/statement.h"

#include <cerrno>
#include <cstdint>

#include "host/dos_files.h"
#include "host/process.h"

namespace {

// What an SQLite result means for the sysop, by its primary code. A zero
// DOS error takes the number from the operating system's own error (the
// file could not be opened, read or written).
struct ResultMeaning {
    int rc;
    int dosError;
    const char* cause;
};

constexpr ResultMeaning meanings[] = {
    {SQLITE_BUSY, dosSharingViolation, "busy: another snapshot or program has held it for writing too long"},
    {SQLITE_LOCKED, dosSharingViolation, "busy: locked by another connection"},
    {SQLITE_NOTADB, dosInvalidData, "not an SQLite database, so not a zorvatop upload history"},
    {SQLITE_CORRUPT, dosInvalidData, "damaged"},
    {SQLITE_FULL, dosDiskWriteError, "disk full"},
    {SQLITE_READONLY, dosAccessDenied, "access denied: not writable"},
    {SQLITE_PERM, dosAccessDenied, "access denied"},
    {SQLITE_AUTH, dosAccessDenied, "access denied"},
    {SQLITE_NOMEM, outOfMemoryExit, "out of memory"},
    {SQLITE_CANTOPEN, 0, "cannot be opened"},
    {SQLITE_IOERR, 0, "disk error"},
};

const ResultMeaning* meaningOf(int rc) {
    // The low byte of an extended result is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF gives 10, SQLITE_IOERR.
    for (const ResultMeaning& meaning : meanings)
        if (meaning.rc == (rc & 0xFF)) return &meaning;
    return nullptr;
}

// The operating system's error behind a failed open, read or write; a write
// that found no room is a disk write error whatever the errno says.
int systemError(History& history, int rc) {
    const int err = history.db ? sqlite3_system_errno(history.db) : 0;
    if (err == 0) return (rc & 0xFF) == SQLITE_CANTOPEN ? dosAccessDenied : dosDiskWriteError;
    // These compare the whole extended code. dosErrorFromErrno answers access denied for an errno
    // it does not list, so a failed write stays out of it: EINVAL is a disk write error here.
    if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE)
        return err == EACCES || err == EPERM ? dosAccessDenied : dosDiskWriteError;
    return dosErrorFromErrno(err);
}

}  // namespace

int historyFail(History& history, int error, const std::string& cause) {
    history.error = error;
    history.cause = cause;
    return error;
}

int historyResult(History& history, int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return 0;
    const ResultMeaning* meaning = meaningOf(rc);
    // SQLite's own words say what a damaged or foreign file lacks.
    const std::string detail = history.db ? sqlite3_errmsg(history.db) : sqlite3_errstr(rc);
    // A code outside the table, such as SQLITE_ERROR for a table that does not exist, is taken to
    // mean the file has another layout.
    if (meaning == nullptr) return historyFail(history, dosInvalidData, "not a zorvatop upload history: " + detail);
    if (meaning->dosError != 0) {
        std::string cause = meaning->cause;
        if ((rc & 0xFF) == SQLITE_CORRUPT) cause += " (" + detail + ")";
        return historyFail(history, meaning->dosError, cause);
    }
    const int error = systemError(history, rc);
    return historyFail(history, error, dosErrorText(error));
}

int prepare(History& history, Statement& statement, const char* sql) {
    // Frees what an earlier prepare left, so one Statement can be prepared again; finalizing null
    // does nothing.
    sqlite3_finalize(statement.stmt);
    statement.stmt = nullptr;
    return historyResult(history, sqlite3_prepare_v3(history.db, sql, -1, SQLITE_PREPARE_PERSISTENT,
                                                     &statement.stmt, nullptr));
}

int execute(History& history, const char* sql) {
    return historyResult(history, sqlite3_exec(history.db, sql, nullptr, nullptr, nullptr));
}

int step(History& history, Statement& statement, bool& row) {
    const int rc = sqlite3_step(statement.stmt);
    row = rc == SQLITE_ROW;
    // With no row the statement is finished or failed, and the reset readies it for another run.
    // After a row it stays open, as its columns are still to be read.
    if (!row) sqlite3_reset(statement.stmt);
    return historyResult(history, rc);
}

int run(History& history, Statement& statement) {
    bool row = false;
    const int error = step(history, statement, row);
    // A row nobody will read would keep the statement active, so it is reset here; bindings
    // survive a reset.
    if (row) sqlite3_reset(statement.stmt);
    return error;
}

int queryInt(History& history, const char* sql, int64_t& value) {
    Statement query;
    bool row = false;
    value = 0;
    if (const int error = prepare(history, query, sql)) return error;
    if (const int error = step(history, query, row)) return error;
    if (row) value = sqlite3_column_int64(query.stmt, 0);
    return 0;
}

int queryText(History& history, const char* sql, std::string& value) {
    Statement query;
    bool row = false;
    value.clear();
    if (const int error = prepare(history, query, sql)) return error;
    if (const int error = step(history, query, row)) return error;
    // The text is copied out before query's destructor finalizes the statement that owns it.
    if (row) value = columnText(query, 0);
    return 0;
}

int queryText(History& history, const char* sql, const std::string& parameter, std::string& value) {
    Statement query;
    bool row = false;
    value.clear();
    if (const int error = prepare(history, query, sql)) return error;
    bindText(query, 1, parameter);
    if (const int error = step(history, query, row)) return error;
    if (row) value = columnText(query, 0);
    return 0;
}

int latestSnapshot(History& history, std::string& day, int64_t& records) {
    records = 0;
    // max gives one row holding NULL when there are no snapshots, which reads as an empty day.
    // Days as YYYY-MM-DD sort as text in date order.
    if (const int error = queryText(history, "SELECT max(day) FROM snapshots", day)) return error;
    if (day.empty()) return 0;
    std::string count;
    if (const int error = queryText(history, "SELECT users FROM snapshots WHERE day = ?", day, count)) return error;
    // Ten digits at most keep stoll from overflowing; 9999999999 gets through here but exceeds
    // INT32_MAX below. No row, NULL or a sign counts as damage.
    bool ok = !count.empty() && count.size() <= 10;
    for (char c : count) ok = ok && c >= '0' && c <= '9';
    if (ok) records = std::stoll(count);
    if (!ok || records > INT32_MAX) return historyFail(history, dosInvalidData, "damaged (snapshot of " + day + ")");
    return 0;
}

void bindText(Statement& statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so text may change or go before the step.
    // Parameters count from 1, columns from 0.
    sqlite3_bind_text(statement.stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(Statement& statement, int index, const std::string& bytes) {
    sqlite3_bind_blob(statement.stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string columnText(Statement& statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, column));
    if (text == nullptr) return {};
    // The size is asked for after the text, since fetching the text may convert the value and
    // change its length. Using it keeps embedded nuls.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement.stmt, column)));
}

std::string columnBlob(Statement& statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.stmt, column));
    // SQLite gives null for a zero-length blob as well as for NULL, so both come back empty.
    if (bytes == nullptr) return {};
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement.stmt, column)));
}
