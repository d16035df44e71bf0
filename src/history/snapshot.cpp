/*
 * Records the board as it stands on one day, storing what changed since the latest snapshot.
 * snapshotBegin loads the previous entries, snapshotTake must then be called for each record in
 * file order, and snapshotFinish ends the work. A record whose name still matches its old place is
 * updated at once; the others wait until the end, because whether a user moved can be told only
 * when all records have been seen. Taking the latest day again compares against that day's first
 * taking while keeping the figures from before the day. Nothing here commits, so the History must
 * stay open and the caller commits it afterwards.
 */
#include "history/snapshot.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "history/statement.h"
#include "host/cp437.h"
#include "host/dos_files.h"

// Statements that may run for many records, prepared once in snapshotBegin and bound anew for each
// change.
struct SnapshotStatements {
    Statement putFigure;
    Statement setHidden;
};

namespace {

// A user USERS.DAT no longer holds where the latest snapshot had it: it
// ends, unless its name turns up at another record. When the day is taken
// again, users its first taking ended may come back the same way.
struct Candidate {
    uint32_t user = 0;
    std::string name;
    // Tells endUser whether the user existed before this day.
    std::string firstDay;
    double bytes = 0.0;      // its latest figure
    uint8_t hidden = 0;
    bool ended = false;      // ended by this day's first taking
    // Set by moveUser. Candidates still without it at the end have left the board.
    bool matched = false;
};

double canonicalFigure(double bytes) {
    // NaN and the infinities become 0, and so does negative zero. A stored NaN would differ from
    // itself and count as a change at every snapshot.
    return std::isfinite(bytes) && bytes != 0.0 ? bytes : 0.0;
}

int bindDayAndRun(History& history, Statement& statement, const std::string& day, int64_t user) {
    bindText(statement, 1, day);
    sqlite3_bind_int64(statement.stmt, 2, user);
    return run(history, statement);
}

// The user's figure changed from old to bytes today. When the day is taken
// again the row keeps the figure before the day.
int changeFigure(Snapshot& s, uint32_t user, double old, double bytes) {
    Statement& put = s.statements->putFigure;
    bindText(put, 1, s.day);
    sqlite3_bind_int64(put.stmt, 2, user);
    sqlite3_bind_double(put.stmt, 3, bytes);
    sqlite3_bind_double(put.stmt, 4, old);
    return run(*s.history, put);
}

int changeHidden(Snapshot& s, uint32_t user, uint8_t hidden) {
    Statement& set = s.statements->setHidden;
    sqlite3_bind_int(set.stmt, 1, hidden);
    sqlite3_bind_int64(set.stmt, 2, user);
    return run(*s.history, set);
}

// The latest snapshot's users that this one did not find at their records.
int vanishedCandidates(Snapshot& s, std::vector<Candidate>& out) {
    Statement who;
    if (const int error = prepare(*s.history, who, "SELECT name_cp437, first_day FROM users WHERE id = ?"))
        return error;
    for (size_t r = 0; r < s.before.size(); ++r) {
        const LiveEntry& entry = s.before[r];
        // Records past the board's new end were never taken, so their kept flag is still 0 and
        // their users become candidates too.
        if (entry.user == 0 || s.kept[r]) continue;
        sqlite3_bind_int64(who.stmt, 1, entry.user);
        bool row = false;
        if (const int error = step(*s.history, who, row)) return error;
        if (!row) return historyFail(*s.history, dosInvalidData, "damaged (user " + std::to_string(entry.user) + ")");
        out.push_back({entry.user, columnBlob(who, 0), columnText(who, 1), entry.bytes, entry.hidden, false, false});
        // SQLite refuses new bindings on a statement that stands on a row, so it is reset before
        // the next user.
        sqlite3_reset(who.stmt);
    }
    return 0;
}

// Users the day's first taking ended: they were last seen the day before.
int endedCandidates(Snapshot& s, std::vector<Candidate>& out) {
    // endUser writes lastSeenDay into last_day, so the same value finds those users again. With
    // snapshots on 2024-03-01 and 2024-03-02, a user missing on the second day carries 2024-03-01.
    // On a first taking nobody can have been ended for this day yet.
    if (!s.replacing || s.lastSeenDay.empty()) return 0;
    Statement ended;
    if (const int error = prepare(*s.history, ended,
                                  "SELECT id, name_cp437, first_day, final_bytes, hidden FROM users WHERE last_day = ?"))
        return error;
    bindText(ended, 1, s.lastSeenDay);
    for (;;) {
        bool row = false;
        if (const int error = step(*s.history, ended, row)) return error;
        if (!row) return 0;
        // The final figure is the one from before the day, so if the user comes back, moveUser
        // records the day's change from the right starting point.
        out.push_back({static_cast<uint32_t>(sqlite3_column_int64(ended.stmt, 0)), columnBlob(ended, 1),
                       columnText(ended, 2), sqlite3_column_double(ended.stmt, 3),
                       static_cast<uint8_t>(sqlite3_column_int(ended.stmt, 4)), true, false});
    }
}

// Names that occur once only, among the unmatched records and among the
// candidates: a name shared by two tells nothing about who moved where.
std::unordered_map<std::string, size_t> uniqueNames(const std::vector<Candidate>& candidates) {
    std::unordered_map<std::string, size_t> where;
    std::unordered_map<std::string, int> seen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // An empty name identifies nobody, so it never leads to a move.
        if (candidates[i].name.empty()) continue;
        // The count goes on after the erase, so a third occurrence does not bring the name back.
        if (++seen[candidates[i].name] == 1) where[candidates[i].name] = i;
        else where.erase(candidates[i].name);
    }
    return where;
}

int moveUser(Snapshot& s, Candidate& c, const Snapshot::Unmatched& record, uint64_t hash) {
    Statement move;
    // Clearing last_day and final_bytes brings a user ended by the first taking back to life; for
    // one that only changed place they have no effect.
    if (const int error = prepare(*s.history, move,
                                  "UPDATE users SET record = ?, hidden = ?, last_day = NULL, final_bytes = NULL "
                                  "WHERE id = ?"))
        return error;
    // The column counts records from 1, the vectors from 0.
    sqlite3_bind_int64(move.stmt, 1, record.record + 1);
    sqlite3_bind_int(move.stmt, 2, record.hidden);
    sqlite3_bind_int64(move.stmt, 3, c.user);
    if (const int error = run(*s.history, move)) return error;
    if (record.bytes != c.bytes)
        if (const int error = changeFigure(s, c.user, c.bytes, record.bytes)) return error;
    // Fills the blank entry snapshotTake left at this record.
    s.after[record.record] = LiveEntry{c.user, record.hidden, hash, record.bytes};
    c.matched = true;
    return 0;
}

int newUser(Snapshot& s, Statement& insert, const Snapshot::Unmatched& record, uint64_t hash) {
    sqlite3_bind_int64(insert.stmt, 1, record.record + 1);
    bindText(insert, 2, cp437TextToUtf8(record.name));
    bindBlob(insert, 3, record.name);
    sqlite3_bind_int(insert.stmt, 4, record.hidden);
    bindText(insert, 5, s.day);
    if (const int error = run(*s.history, insert)) return error;
    // Read straight after the insert, before changeFigure inserts a row of its own that could
    // replace the number.
    const sqlite3_int64 id = sqlite3_last_insert_rowid(s.history->db);
    // Live entries keep the user in 32 bits, with 0 meaning none, so a number outside that range
    // cannot be stored.
    if (id <= 0 || id > std::numeric_limits<uint32_t>::max())
        return historyFail(*s.history, dosInvalidData, "damaged (user numbers run out)");
    const auto user = static_cast<uint32_t>(id);
    // A user who starts at 0 needs no figures row. One who starts at 500 gets a change from 0 to
    // 500, so a period beginning earlier counts all 500 as growth.
    if (record.bytes != 0.0)
        if (const int error = changeFigure(s, user, 0.0, record.bytes)) return error;
    s.after[record.record] = LiveEntry{user, record.hidden, hash, record.bytes};
    return 0;
}

// A user this day no longer has. One that only this day's first taking
// had is gone altogether; any other was last seen the snapshot before.
int endUser(Snapshot& s, const Candidate& c) {
    History& h = *s.history;
    Statement drop;
    if (c.firstDay == s.day) {
        if (const int error = prepare(h, drop, "DELETE FROM figures WHERE day = ? AND user = ?")) return error;
        if (const int error = bindDayAndRun(h, drop, s.day, c.user)) return error;
        if (const int error = prepare(h, drop, "DELETE FROM users WHERE id = ?")) return error;
        sqlite3_bind_int64(drop.stmt, 1, c.user);
        return run(h, drop);
    }
    // Must be the figure as of lastSeenDay. On a first taking, the latest figure is just that.
    double final = c.bytes;
    if (s.replacing) {
        // On a second taking, c.bytes may already include this day's change. If the user stood at
        // 100 before the day and the first taking found 150, the deleted row hands back 100 as the
        // final figure. Without such a row nothing changed that day, and c.bytes stands.
        if (const int error = prepare(h, drop, "DELETE FROM figures WHERE day = ? AND user = ? RETURNING previous"))
            return error;
        bindText(drop, 1, s.day);
        sqlite3_bind_int64(drop.stmt, 2, c.user);
        bool row = false;
        if (const int error = step(h, drop, row)) return error;
        if (row) {
            // Read while the statement is still on its row, since the column is gone once it runs
            // on.
            final = sqlite3_column_double(drop.stmt, 0);
            if (const int error = run(h, drop)) return error;
        }
    }
    Statement end;
    if (const int error = prepare(h, end, "UPDATE users SET last_day = ?, final_bytes = ? WHERE id = ?")) return error;
    bindText(end, 1, s.lastSeenDay);
    sqlite3_bind_double(end.stmt, 2, final);
    sqlite3_bind_int64(end.stmt, 3, c.user);
    return run(h, end);
}

int settleUnmatched(Snapshot& s) {
    std::vector<Candidate> candidates;
    if (const int error = vanishedCandidates(s, candidates)) return error;
    // Users already ended matter only if a waiting record might be one of them; otherwise they
    // stay as they are.
    if (!s.unmatched.empty())
        if (const int error = endedCandidates(s, candidates)) return error;
    std::unordered_map<std::string, size_t> byName;
    std::unordered_map<std::string, int> unmatchedNames;
    if (!candidates.empty()) {
        byName = uniqueNames(candidates);
        for (const auto& record : s.unmatched) ++unmatchedNames[record.name];
    }
    Statement insert;
    if (const int error = prepare(*s.history, insert,
                                  "INSERT INTO users (record, name, name_cp437, hidden, first_day) "
                                  "VALUES (?, ?, ?, ?, ?)"))
        return error;
    for (const auto& record : s.unmatched) {
        const uint64_t hash = nameHash(record.name);
        const auto found = byName.find(record.name);
        // The name must be unique on both sides. If two waiting records carry a vanished user's
        // name, both become new users and the old one is ended.
        const bool moved = found != byName.end() && unmatchedNames[record.name] == 1;
        const int error = moved ? moveUser(s, candidates[found->second], record, hash) : newUser(s, insert, record, hash);
        if (error) return error;
    }
    // Comes after all the matching, as any record might still claim a candidate. Those the first
    // taking ended already have their last day and are left alone.
    for (const Candidate& c : candidates)
        if (!c.matched && !c.ended)
            if (const int error = endUser(s, c)) return error;
    return 0;
}

int writeDay(Snapshot& s, const std::string& taken, SnapshotSummary& summary) {
    History& h = *s.history;
    Statement query;
    // A figure taken again back where it was before the day is no change.
    if (s.replacing) {
        // Suppose the first taking saw 100 become 150 and the second finds 100 again: the row now
        // reads 100 against 100 and goes. It must go before the count below, or the day would
        // claim a change it does not have.
        if (const int error = prepare(h, query, "DELETE FROM figures WHERE day = ? AND bytes = previous")) return error;
        bindText(query, 1, s.day);
        if (const int error = run(h, query)) return error;
    }
    // Counted from the table, because on a second taking rows from the first that still hold
    // belong to the day as well.
    if (const int error = prepare(h, query, "SELECT count(*) FROM figures WHERE day = ?")) return error;
    bindText(query, 1, s.day);
    bool row = false;
    if (const int error = step(h, query, row)) return error;
    summary.changed = row ? sqlite3_column_int64(query.stmt, 0) : 0;
    if (row) sqlite3_reset(query.stmt);
    if (const int error = writeLiveFigures(h, s.before, s.after)) return error;
    if (const int error = prepare(h, query,
                                  "INSERT OR REPLACE INTO snapshots (day, taken, users, changed) VALUES (?, ?, ?, ?)"))
        return error;
    bindText(query, 1, s.day);
    bindText(query, 2, taken);
    // The count must match the entries just written, since the next reading of the live blocks is
    // checked against it.
    sqlite3_bind_int64(query.stmt, 3, static_cast<sqlite3_int64>(s.after.size()));
    sqlite3_bind_int64(query.stmt, 4, summary.changed);
    summary.day = s.day;
    summary.users = static_cast<int64_t>(s.after.size());
    summary.replaced = s.replacing;
    return run(h, query);
}

}  // namespace

// Defined where SnapshotStatements is complete, because destroying a unique_ptr to it needs the
// full type.
Snapshot::Snapshot() = default;
Snapshot::~Snapshot() = default;

int snapshotBegin(Snapshot& s, History& history, const std::string& day) {
    s.history = &history;
    s.day = day;
    std::string latest;
    int64_t records = 0;
    if (const int error = latestSnapshot(history, latest, records)) return error;
    // Dates written YYYY-MM-DD sort as text in calendar order, so a plain comparison is enough. In
    // an empty history, any day is accepted.
    if (!latest.empty() && day < latest) {
        historyFail(history, snapshotDayRefused,
                    day + " is before the latest snapshot, " + latest +
                        ": a snapshot records the board as it is now, so only the latest day or a later one");
        return snapshotDayRefused;
    }
    // From here on, the same day means taking it again, not adding a snapshot.
    s.replacing = day == latest;
    if (s.replacing) {
        // The snapshot before the one being replaced. With snapshots on 2024-03-01 and 2024-03-05,
        // taking the 5th again gives the 1st, while taking the 6th gives the 5th.
        if (const int error = queryText(history, "SELECT max(day) FROM snapshots WHERE day < ?", day, s.lastSeenDay))
            return error;
    } else {
        s.lastSeenDay = latest;
    }
    // On a second taking these are the first taking's entries, which is what the live table holds
    // and what writeLiveFigures must compare with.
    if (const int error = readLiveFigures(history, static_cast<size_t>(records), s.before)) return error;
    s.kept.assign(s.before.size(), 0);
    s.after.reserve(s.before.size());
    s.statements = std::make_unique<SnapshotStatements>();
    // On a conflict only bytes is replaced. A user at 100 before the day, taken at 150 and then at
    // 170, ends with bytes 170 and previous still 100.
    if (const int error = prepare(history, s.statements->putFigure,
                                  "INSERT INTO figures (day, user, bytes, previous) VALUES (?, ?, ?, ?) "
                                  "ON CONFLICT (day, user) DO UPDATE SET bytes = excluded.bytes"))
        return error;
    return prepare(history, s.statements->setHidden, "UPDATE users SET hidden = ? WHERE id = ?");
}

int snapshotTake(Snapshot& s, std::string_view cp437Name, double bytes, uint8_t hidden) {
    const double figure = canonicalFigure(bytes);
    const uint64_t hash = nameHash(cp437Name);
    // The record's number is the count taken so far, so skipping a record or changing the order
    // would shift every later one.
    const size_t r = s.after.size();
    // Added even when the record has to wait, so that later numbers stay in step; it has user 0
    // until settleUnmatched fills it.
    s.after.emplace_back();
    // Place and name must both agree. A user renamed in place therefore waits as well, and becomes
    // a new user unless the new name belongs to exactly one candidate.
    if (r >= s.before.size() || s.before[r].user == 0 || s.before[r].nameHash != hash) {
        s.unmatched.push_back({static_cast<uint32_t>(r), std::string(cp437Name), figure, hidden});
        return 0;
    }
    LiveEntry& entry = s.after[r] = s.before[r];
    s.kept[r] = 1;
    if (hidden != entry.hidden) {
        if (const int error = changeHidden(s, entry.user, hidden)) return error;
        entry.hidden = hidden;
    }
    if (figure != entry.bytes) {
        // entry.bytes still holds the old figure here and is overwritten only after the change is
        // stored.
        if (const int error = changeFigure(s, entry.user, entry.bytes, figure)) return error;
        entry.bytes = figure;
    }
    return 0;
}

int snapshotFinish(Snapshot& s, const std::string& taken, SnapshotSummary& summary) {
    // Goes first, because it fills the blank entries and adds the figures rows that writeDay then
    // stores and counts.
    if (const int error = settleUnmatched(s)) return error;
    return writeDay(s, taken, summary);
}
