// SQL statements of the history: prepared once, their failures turned into
// the history's DOS error and cause. Inside history/ only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "history/history_file.h"

struct Statement {
    sqlite3_stmt* stmt = nullptr;

    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Records a failure on the history; returns its DOS error.
int historyFail(History& history, int error, const std::string& cause);
// The DOS error and cause of an SQLite result that is no success (0 for
// SQLITE_OK, SQLITE_ROW and SQLITE_DONE).
int historyResult(History& history, int rc);

int prepare(History& history, Statement& statement, const char* sql);
// Runs SQL text of statements without results.
int execute(History& history, const char* sql);
// One step: row true when a row came. Result 0 or the DOS error.
int step(History& history, Statement& statement, bool& row);
// Steps a statement that gives no rows and makes it ready to run again.
int run(History& history, Statement& statement);
// The one integer a query gives (0 when it gives no row).
int queryInt(History& history, const char* sql, int64_t& value);
// The one text a query gives (empty when it gives no row or NULL), with
// the text bound to its one parameter when the query has one.
int queryText(History& history, const char* sql, std::string& value);
int queryText(History& history, const char* sql, const std::string& parameter, std::string& value);
// The latest snapshot's day (empty when there is none) and its record count.
int latestSnapshot(History& history, std::string& day, int64_t& records);

void bindText(Statement& statement, int index, const std::string& text);
void bindBlob(Statement& statement, int index, const std::string& bytes);
std::string columnText(Statement& statement, int column);
std::string columnBlob(Statement& statement, int column);
