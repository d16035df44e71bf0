// The snapshot reads USERS.DAT by plain reads: every record is looked at
// whole (name, figure, hidden flag), and a window read into memory cannot
// change under the pass. A termination signal between windows leaves the
// history as it was: the transaction is never committed.
#include "app/snapshot_command.h"

#include <cstdio>
#include <string>

#include "app/board_command.h"
#include "door/records.h"
#include "door/state.h"
#include "history/history_file.h"
#include "history/snapshot.h"
#include "host/dos_files.h"
#include "host/record_scan.h"
#include "session/session_watch.h"
#include "util/clock_text.h"
#include "util/iso_date.h"

namespace {

const char command[] = "snapshot";

struct Request {
    std::string node;
    std::string date;        // empty: today
    bool help = false;
};

bool parseRequest(int argc, char** argv, Request& request) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            request.help = true;
        } else if (word == "--date" && i + 1 < argc) {
            request.date = argv[++i];
        } else if (word.rfind("--date=", 0) == 0) {
            request.date = word.substr(7);
        } else if (!word.empty() && word[0] != '-' && request.node.empty()) {
            request.node = word;
        } else {
            return false;
        }
    }
    int32_t day = 0;
    if (!request.date.empty() && !parseIsoDate(request.date, day)) return false;
    return request.help || !request.node.empty();
}

std::string usageText() {
    return std::string("usage: ") + snapshotSynopsis() +
           "\n"
           "  Records every user's upload figure of the day in the board's upload history\n"
           "  (TOLVAR_HISTORY, or ZORVATOP.DB in the data directory), for the bulletins of\n"
           "  a period (zorvatop bulletin --since, TOLVAR_BULLETIN_SINCE). One snapshot a\n"
           "  day: taking a day again replaces it. Run it nightly, after midnight.\n"
           "  --date YYYY-MM-DD  the day it records (default: today, local time); never\n"
           "                     after today nor before the latest snapshot\n";
}

// The day the snapshot records: today, or the --date that is not after it.
int chooseDay(const Request& request, std::string& day) {
    const int32_t today = todayDayNumber();
    int32_t chosen = today;
    if (!request.date.empty()) parseIsoDate(request.date, chosen);
    if (chosen > today)
        return failCommand(command, request.date + " is after today (" + isoDateText(today) + ")", exitUsage);
    day = isoDateText(chosen);
    return 0;
}

// Every record of USERS.DAT, in order, into the snapshot.
int takeUsers(Snapshot& snapshot, const std::string& usersPath) {
    RecordFile file;
    int error = recordOpen(file, usersPath, userRecordSize, OpenFor::read);
    if (error != dosOk) return failCommand(command, fileFailureText(usersPath, error), error);
    RecordScan scan;
    recordScanBegin(scan, file, ScanBy::reading);
    UserRecordFields user;
    for (;;) {
        const uint8_t* records = nullptr;
        size_t count = 0;
        error = recordScanNext(scan, records, count);
        if (error != dosOk || count == 0) break;
        error = fileStep(honourSignals);
        for (size_t i = 0; i < count && error == 0; ++i) {
            decodeUserRecord(records + i * userRecordSize, user);
            error = snapshotTake(snapshot, user.userName, user.uploadBytes, user.hiddenUser);
        }
        if (error != 0) {
            recordScanEnd(scan);
            return error >= 128 ? error : failCommand(command, historyFailureText(*snapshot.history), error);
        }
    }
    recordScanEnd(scan);
    return error == dosOk ? 0 : failCommand(command, fileFailureText(usersPath, error), error);
}

int takeSnapshot(const std::string& day) {
    History history;
    if (const int error = historyOpen(history, historyPath(doorConfig.dataPath), HistoryAccess::write))
        return failCommand(command, historyFailureText(history), error);
    Snapshot snapshot;
    if (const int error = snapshotBegin(snapshot, history, day)) {
        if (error == snapshotDayRefused) return failCommand(command, history.cause, exitUsage);
        return failCommand(command, historyFailureText(history), error);
    }
    if (const int code = takeUsers(snapshot, doorConfig.dataPath + "\\USERS.DAT")) return code;
    SnapshotSummary summary;
    int error = snapshotFinish(snapshot, isoTimestamp(), summary);
    if (error == 0) error = historyCommit(history);
    if (error != 0) return failCommand(command, historyFailureText(history), error);
    std::printf("%s%s: %lld users, %lld changed, in %s\n", summary.day.c_str(),
                summary.replaced ? " (taken again)" : "", static_cast<long long>(summary.users),
                static_cast<long long>(summary.changed), history.path.c_str());
    return std::fflush(stdout) == 0 ? 0 : dosDiskWriteError;
}

}  // namespace

const char* snapshotSynopsis() {
    return "zorvatop snapshot <node> [--date YYYY-MM-DD]";
}

int runSnapshotCommand(int argc, char** argv) {
    Request request;
    if (!parseRequest(argc, argv, request)) {
        std::fputs(usageText().c_str(), stderr);
        return exitUsage;
    }
    if (request.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (const int code = loadNodeConfig(command, request.node)) return code;
    std::string day;
    if (const int code = chooseDay(request, day)) return code;
    installSignalHandlers();
    return takeSnapshot(day);
}
