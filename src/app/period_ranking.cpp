/*
 * Ranks uploaders by their growth over a period and fills the same list the all-time bulletin
 * prints. The door's entry point turns its setting into a request and passes it to the ranking
 * function, which reads the history and reports failure by return code; only the door's side ends
 * the run.
 */
#include "app/period_ranking.h"

#include "door/shutdown.h"
#include "door/state.h"
#include "history/history_file.h"
#include "host/process.h"

namespace {

constexpr int exitRefused = 1;

// The period the figures cover: from the date asked for, or from the
// history's first snapshot when that came later.
std::string periodTitle(const PeriodRequest& request, const PeriodRanking& ranking) {
    // Compared as text, which follows date order because the year comes first: since 2026-11-01
    // with first 2026-11-05 gives "since 2026-11-05".
    if (!ranking.first.empty() && ranking.first > ranking.since) return "since " + ranking.first;
    if (!ranking.since.empty()) return "since " + ranking.since;
    if (request.value == 1) return "the last day";
    return "the last " + std::to_string(request.value) + " days";
}

}  // namespace

int rankBulletinPeriod(const std::string& path, const PeriodRequest& request, TopList& list,
                       BulletinPeriod& period, std::string& failure) {
    History history;
    PeriodRanking ranking;
    int error = historyOpen(history, path, HistoryAccess::read);
    // The slot count is the limit because the copy below indexes slots and totals unchecked.
    if (error == 0) error = rankPeriod(history, request, list.slots.size(), ranking);
    // Returning here leaves list and period untouched.
    if (error != 0) {
        failure = historyFailureText(history);
        return error;
    }
    period = BulletinPeriod{true, periodTitle(request, ranking), ranking.since, ranking.first, ranking.last, {}};
    for (size_t i = 0; i < ranking.top.size(); ++i) {
        list.slots[i] = TopEntry{ranking.top[i].name, ranking.top[i].growth};
        period.totals[i] = ranking.top[i].total;
    }
    return 0;
}

void rankDoorBulletin(TopList& list, BulletinPeriod& period) {
    const std::string setting = environmentValue("TOLVAR_BULLETIN_SINCE");
    // Period stays inactive with an empty title, so the header shows the author's credit.
    if (setting.empty()) {
        rankUsersFile(list);
        return;
    }
    PeriodRequest request;
    if (!parsePeriod(setting, request)) {
        // Held first, since the next call ends the run.
        holdSysopNote("set TOLVAR_BULLETIN_SINCE to a date (2026-11-01) or a number of days (30d), "
                      "or unset it for the all-time bulletin");
        failWithCause(exitRefused, "TOLVAR_BULLETIN_SINCE=" + setting + " names no period");
    }
    std::string failure;
    const int error = rankBulletinPeriod(historyPath(doorConfig.dataPath), request, list, period, failure);
    if (error != 0) failWithCause(error, failure);
}
