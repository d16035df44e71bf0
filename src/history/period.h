// The users who uploaded most in a period: each user's latest figure (the
// latest snapshot's) less the figure of the last snapshot at or before the
// period's date (the first snapshot, for a date before the history began),
// 0 for a user that snapshot did not have. Users with no
// growth, hidden users and users USERS.DAT no longer holds are not ranked.
// The period ends at the latest snapshot, so the door, every export and any
// query of the file agree on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_file.h"

// TOLVAR_BULLETIN_SINCE and --since: a date YYYY-MM-DD, or N days back
// from the latest snapshot ("30d").
struct PeriodRequest {
    bool daysBack = false;
    int32_t value = 0;        // the day number of the date, or N
};

// false for anything but a date or 0d to 36500d.
bool parsePeriod(const std::string& text, PeriodRequest& request);

struct PeriodEntry {
    uint32_t record = 0;      // 1-based, in USERS.DAT at the latest snapshot
    std::string name;         // CP437
    double growth = 0.0;
    double total = 0.0;       // the latest figure
};

struct PeriodRanking {
    std::string since;        // the period's date, YYYY-MM-DD (for Nd: the latest snapshot less N days)
    std::string first;        // the snapshot the growth counts from (the first one for an earlier date)
    std::string last;         // the latest snapshot; empty when there is none
    std::vector<PeriodEntry> top;   // largest growth first; on a tie the earlier record first
};

// Ranks the places best users of the period from a history open for reading.
int rankPeriod(History& history, const PeriodRequest& request, size_t places, PeriodRanking& ranking);
