// The snapshot reads USERS.DAT through the report's mapped windows, three
// fields of each record. A termination signal between windows, or a file
// cut under the pass, leaves the history as it was: the transaction is
// never committed.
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

// "--date DAY" and "--date=DAY" alike. What is wrong with the command line,
// naming the argument; empty when nothing is.
std::string parseRequest(int argc, char** argv, Request& request) {
    bool dated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            request.help = true;
        } else if (word == "--date" || word.rfind("--date=", 0) == 0) {
            if (word == "--date" && i + 1 >= argc) return "--date needs a value";
            request.date = word == "--date" ? argv[++i] : word.substr(7);
            dated = true;
        } else if (!word.empty() && word[0] == '-') {
            return "unknown option: " + word;
        } else if (!request.node.empty()) {
            return "one node only: " + request.node + " and " + word;
        } else {
            request.node = word;
        }
    }
    if (request.help) return "";
    if (request.node.empty()) return "no node given";
    int32_t day = 0;
    if (dated && !parseIsoDate(request.date, day)) return "--date takes a day, YYYY-MM-DD: " + request.date;
    return "";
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

// A file just read back is in memory, not in the processor's cache: the
// three fields of a record some way ahead are fetched while this one is
// looked at, as the report's scan does for its one field.
constexpr size_t fetchAheadRecords = 16;

void fetchAhead(const uint8_t* rec) {
    __builtin_prefetch(rec);
    __builtin_prefetch(rec + userUploadBytesOffset());
    __builtin_prefetch(rec + userHiddenFlagOffset());
}

// Every record of USERS.DAT, in order, into the snapshot.
int takeUsers(Snapshot& snapshot, const std::string& usersPath) {
    RecordFile file;
    int error = recordOpen(file, usersPath, userRecordSize, OpenFor::read);
    if (error != dosOk) return failCommand(command, fileFailureText(usersPath, error), error);
    RecordScan scan;
    recordScanBegin(scan, file, ScanBy::mapping);
    int code = 0;
    for (;;) {
        const uint8_t* records = nullptr;
        size_t count = 0;
        error = recordScanNext(scan, records, count);
        if (error != dosOk) {
            code = failCommand(command, fileFailureText(usersPath, error), error);
            break;
        }
        if (count == 0) break;
        code = fileStep(honourSignals);
        for (size_t i = 0; i < count && code == 0; ++i) {
            const uint8_t* rec = records + i * userRecordSize;
            if (i + fetchAheadRecords < count) fetchAhead(rec + fetchAheadRecords * userRecordSize);
            code = snapshotTake(snapshot, userNameView(rec), userUploadBytes(rec), userHiddenFlag(rec));
            if (code != 0) code = failCommand(command, historyFailureText(*snapshot.history), code);
        }
        if (code != 0) break;
        // A file cut under the window gave zeros for what it lost: no
        // snapshot of such a pass is recorded.
        if (recordScanKept(scan) < count) {
            code = failCommand(command,
                               hostPath(usersPath) + ": cut short while the snapshot read it; nothing recorded, "
                                                     "take it again (DOS error 100)",
                               dosReadPastEnd);
            break;
        }
    }
    recordScanEnd(scan);
    return code;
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
    const std::string problem = parseRequest(argc, argv, request);
    if (const int code = usageAnswer(command, problem, request.help, usageText()); code >= 0) return code;
    if (const int code = loadNodeConfig(command, request.node)) return code;
    std::string day;
    if (const int code = chooseDay(request, day)) return code;
    installSignalHandlers();
    return takeSnapshot(day);
}
