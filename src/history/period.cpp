#include "history/period.h"

#include <algorithm>
#include <cmath>

#include "history/live_figures.h"
#include "history/statement.h"
#include "host/dos_files.h"
#include "util/iso_date.h"

namespace {

constexpr int32_t mostDaysBack = 36500;

struct Candidate {
    uint32_t record;          // 0-based
    uint32_t user;
    double growth;
    double total;
};

// Larger growth first; among equals the record USERS.DAT holds earlier, as
// the all-time bulletin ranks ties.
bool ranksAbove(const Candidate& a, const Candidate& b) {
    if (a.growth != b.growth) return a.growth > b.growth;
    return a.record < b.record;
}

// The record of each user of the latest snapshot. SQLite numbers users
// densely, so a table by number takes no more memory than the records
// do; numbers spread wider than that (a damaged file) are looked up in a
// sorted list instead, so no number in the file decides the memory taken.
struct RecordsByUser {
    std::vector<uint32_t> table;                          // [user]: record + 1, 0 for none
    std::vector<std::pair<uint32_t, uint32_t>> sorted;   // (user, record), by user
};

void indexRecords(const std::vector<LiveEntry>& live, RecordsByUser& index) {
    uint32_t top = 0;
    for (const LiveEntry& entry : live) top = std::max(top, entry.user);
    if (top <= 2 * live.size() + 4096) {
        index.table.assign(static_cast<size_t>(top) + 1, 0);
        for (size_t r = 0; r < live.size(); ++r)
            if (live[r].user != 0) index.table[live[r].user] = static_cast<uint32_t>(r + 1);
        return;
    }
    for (size_t r = 0; r < live.size(); ++r)
        if (live[r].user != 0) index.sorted.emplace_back(live[r].user, static_cast<uint32_t>(r));
    std::sort(index.sorted.begin(), index.sorted.end());
}

// The record holding the user, or -1 when none does.
int64_t recordOf(const RecordsByUser& index, int64_t user) {
    if (user <= 0 || user > UINT32_MAX) return -1;
    const auto u = static_cast<uint32_t>(user);
    if (!index.table.empty()) return u < index.table.size() ? int64_t{index.table[u]} - 1 : -1;
    const auto at = std::lower_bound(index.sorted.begin(), index.sorted.end(), std::pair<uint32_t, uint32_t>(u, 0));
    return at != index.sorted.end() && at->first == u ? int64_t{at->second} : -1;
}

// The figure at the base snapshot of each record's user whose figure
// changed after it: the figure before its first change after it. Users
// USERS.DAT no longer holds are passed over.
int baseFigures(History& h, const std::string& base, const std::vector<LiveEntry>& live, std::vector<double>& figure,
                std::vector<uint8_t>& changed) {
    RecordsByUser index;
    indexRecords(live, index);
    figure.assign(live.size(), 0.0);
    changed.assign(live.size(), 0);
    Statement rows;
    if (const int error = prepare(h, rows, "SELECT user, previous FROM figures WHERE day > ? ORDER BY day"))
        return error;
    bindText(rows, 1, base);
    for (;;) {
        bool row = false;
        if (const int error = step(h, rows, row)) return error;
        if (!row) return 0;
        const int64_t r = recordOf(index, sqlite3_column_int64(rows.stmt, 0));
        if (r < 0 || changed[static_cast<size_t>(r)]) continue;
        changed[static_cast<size_t>(r)] = 1;
        figure[static_cast<size_t>(r)] = sqlite3_column_double(rows.stmt, 1);
    }
}

int userName(History& h, Statement& query, uint32_t user, std::string& name) {
    sqlite3_bind_int64(query.stmt, 1, user);
    bool row = false;
    if (const int error = step(h, query, row)) return error;
    if (!row) return historyFail(h, dosInvalidData, "damaged (user " + std::to_string(user) + ")");
    name = columnBlob(query, 0);
    sqlite3_reset(query.stmt);
    return 0;
}

}  // namespace

bool parsePeriod(const std::string& text, PeriodRequest& request) {
    if (parseIsoDate(text, request.value)) {
        request.daysBack = false;
        return true;
    }
    if (text.size() < 2 || text.size() > 6 || text.back() != 'd') return false;
    int32_t days = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        days = days * 10 + (text[i] - '0');
    }
    if (days > mostDaysBack) return false;
    request.daysBack = true;
    request.value = days;
    return true;
}

int rankPeriod(History& h, const PeriodRequest& request, size_t places, PeriodRanking& ranking) {
    ranking = PeriodRanking{};
    if (!request.daysBack) ranking.since = isoDateText(request.value);
    if (h.empty) return 0;
    int64_t records = 0;
    if (const int error = latestSnapshot(h, ranking.last, records)) return error;
    int32_t latest = 0;
    if (!ranking.last.empty() && !parseIsoDate(ranking.last, latest))
        return historyFail(h, dosInvalidData, "damaged (a snapshot's day reads " + ranking.last + ")");
    const int32_t since = request.daysBack ? latest - request.value : request.value;
    ranking.since = request.daysBack && ranking.last.empty() ? std::string() : isoDateText(since);
    if (ranking.last.empty()) return 0;
    if (const int error = queryText(h, "SELECT max(day) FROM snapshots WHERE day <= ?", ranking.since, ranking.first))
        return error;
    // A date before the history began counts from its first snapshot: what
    // users had uploaded before it is not known to be of the period.
    if (ranking.first.empty())
        if (const int error = queryText(h, "SELECT min(day) FROM snapshots", ranking.first)) return error;
    if (ranking.first == ranking.last) return 0;
    std::vector<LiveEntry> live;
    if (const int error = readLiveFigures(h, static_cast<size_t>(records), live)) return error;
    std::vector<double> base;
    std::vector<uint8_t> changed;
    if (const int error = baseFigures(h, ranking.first, live, base, changed)) return error;
    std::vector<Candidate> candidates;
    for (size_t r = 0; r < live.size(); ++r) {
        const LiveEntry& entry = live[r];
        if (entry.user == 0 || entry.hidden != 0 || !changed[r]) continue;
        const double growth = entry.bytes - base[r];
        if (std::isfinite(growth) && growth > 0.0)
            candidates.push_back({static_cast<uint32_t>(r), entry.user, growth, entry.bytes});
    }
    const size_t shown = std::min(places, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(shown), candidates.end(),
                      ranksAbove);
    Statement names;
    if (const int error = prepare(h, names, "SELECT name_cp437 FROM users WHERE id = ?")) return error;
    for (size_t i = 0; i < shown; ++i) {
        PeriodEntry entry{candidates[i].record + 1, {}, candidates[i].growth, candidates[i].total};
        if (const int error = userName(h, names, candidates[i].user, entry.name)) return error;
        ranking.top.push_back(entry);
    }
    return 0;
}
