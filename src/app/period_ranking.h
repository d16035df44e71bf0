// The bulletin of a period: the users ranked by what they uploaded since a
// date, from the board's upload history, in the all-time bulletin's own
// layout (the title's credit field names the period). The door shows it
// when TOLVAR_BULLETIN_SINCE is set; zorvatop bulletin --since exports it.
#pragma once

#include <array>
#include <string>

#include "app/report.h"
#include "history/period.h"

struct BulletinPeriod {
    bool active = false;
    std::string title;                    // for the credit field: "since 2026-11-01"
    std::string since;                    // the period's date
    std::string first;                    // the snapshot the growth counts from; empty when none
    std::string last;                     // the latest snapshot; empty when there is none
    std::array<double, 30> totals{};      // each ranked user's latest figure, by slot
};

// Ranks the period's uploaders into list (slot figures: the growth) from
// the history at path. Result 0, or the DOS error with the line that names
// the file and the cause in failure.
int rankBulletinPeriod(const std::string& path, const PeriodRequest& request, TopList& list,
                       BulletinPeriod& period, std::string& failure);

// The door's bulletin: the period of TOLVAR_BULLETIN_SINCE, or, with it
// unset, the all-time ranking (the history is then never opened). A
// setting that is no period, or a history that fails, ends the run with
// the closing lines.
void rankDoorBulletin(TopList& list, BulletinPeriod& period);
