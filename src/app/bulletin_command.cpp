/*
 * Writes a node's bulletin to standard output or a file in one pass: the command line becomes a
 * Request, the node's configuration fills doorConfig, the ranking and totals are read into an
 * ExportedBulletin, renderBulletin prints that to a kept line, and the chosen format turns the
 * result into bytes. The order matters, since the data path comes from the configuration and the
 * formats read what renderBulletin left. A step that fails reports it and returns a nonzero exit
 * code, which ends the run at once.
 */
#include "app/bulletin_command.h"

#include <cstdio>
#include <string>

#include "app/board_command.h"
#include "app/bulletin_export.h"
#include "app/bulletin_formats.h"
#include "door/state.h"
#include "history/history_file.h"
#include "host/cp437.h"
#include "host/dos_files.h"
#include "host/file_replace.h"
#include "host/process.h"
#include "util/text.h"

namespace {

struct Request {
    std::string node;
    std::string format = "ans";
    std::string output;      // empty: standard output
    std::string since;       // empty: the all-time bulletin
    bool help = false;
};

// --- the command line ------------------------------------------------------

struct Option {
    const char* name;
    // Points at the member of Request that the option fills, so one assignment in parseRequest
    // serves the whole table and a new text option needs just a row.
    std::string Request::*value;
};

const Option options[] = {
    {"--format", &Request::format},
    {"--output", &Request::output},
    {"--since", &Request::since},
};

const Option* findOption(const std::string& name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// "--format json" and "--format=json" alike. What is wrong with the command
// line, naming the argument (an unknown word from "-" on, a missing value,
// a second node, an unknown format or period); empty when nothing is.
std::string parseRequest(int argc, char** argv, Request& request) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Help does not stop the scan: a wrong word after it is still reported, while a missing
        // node or an unknown format is not.
        if (word == "--help" || word == "-h") {
            request.help = true;
            continue;
        }
        if (word.empty() || word[0] != '-') {
            if (!request.node.empty()) return "one node only: " + request.node + " and " + word;
            request.node = word;
            continue;
        }
        const size_t equals = word.find('=');
        // Without an equals sign, find gives npos and substr keeps the whole word. `--since=30d`
        // splits at 7 into `--since` and `30d`; a later equals sign stays in the value.
        const std::string name = word.substr(0, equals);
        const Option* option = findOption(name);
        if (option == nullptr) return "unknown option: " + word;
        if (equals != std::string::npos) {
            request.*option->value = word.substr(equals + 1);
        } else {
            if (i + 1 >= argc) return name + " needs a value";
            // The next word is taken whatever it looks like, so `--output --help` names a file
            // `--help`; the increment keeps the loop from reading it again.
            request.*option->value = argv[++i];
        }
        // Catches `--output=` and an empty next word. An empty output or since means "not given"
        // further on, so it would silently select the default.
        if ((request.*option->value).empty()) return name + " needs a value";
    }
    if (request.help) return "";
    if (request.node.empty()) return "no node given";
    if (findBulletinFormat(request.format) == nullptr) return "unknown format: " + request.format;
    // Parsed just to refuse a bad period before any file is read; readPeriod parses the text
    // again.
    PeriodRequest period;
    if (!request.since.empty() && !parsePeriod(request.since, period))
        return "--since takes a date (2026-11-01) or a number of days (30d): " + request.since;
    return "";
}

std::string usageText() {
    return std::string("usage: ") + bulletinSynopsis() +
           "\n"
           "  Writes node <node>'s top-uploaders bulletin without a caller. CONFIG.<node>\n"
           "  in TOLVAR names the data directory; nothing of the board is written.\n"
           "  --format ans   the bytes an ANSI caller receives: CP437, CR LF (default)\n"
           "           utf8  the same with the text in UTF-8\n"
           "           txt   the screen it leaves on 80x25, as UTF-8 lines\n"
           "           json  the ranking and the totals as data\n"
           "           html  one standalone page in the board's colours\n"
           "  --output FILE  replaced whole (a temporary in its folder, renamed); default:\n"
           "                 standard output\n"
           "  --since DATE|Nd  the users ranked by what they uploaded since DATE (YYYY-MM-DD)\n"
           "                 or N days before the latest snapshot, from the board's upload\n"
           "                 history (zorvatop snapshot)\n";
}

// --- the errors --------------------------------------------------------------

// One line on standard error, in the host's own text (paths from the
// configuration are CP437 and are converted by the caller); the exit code
// goes back.
int fail(const std::string& line, int code) {
    return failCommand("bulletin", line, code);
}

// --- the run -----------------------------------------------------------------

// The period's ranking from the board's upload history.
int readPeriod(const std::string& since, ExportedBulletin& bulletin) {
    PeriodRequest request;
    // The result needs no check: parseRequest has already refused a text that does not parse.
    parsePeriod(since, request);
    std::string failure;
    const int error = rankBulletinPeriod(historyPath(doorConfig.dataPath), request, bulletin.list, bulletin.period,
                                         failure);
    return error == 0 ? 0 : fail(failure, error);
}

int readBoard(const Request& request, ExportedBulletin& bulletin) {
    // The same named line the door shows: the host path, the cause, the DOS error.
    const std::string dataDir = stripTrailingBackslash(doorConfig.dataPath);
    if (!request.since.empty()) {
        if (const int code = readPeriod(request.since, bulletin)) return code;
    }
    // With a period the list already holds the history's ranking, so USERS.DAT is left unread. The
    // totals below are summed the same way in both cases, without regard to the period.
    int error = request.since.empty() ? fileStep([&] { rankUsersFile(bulletin.list); }) : 0;
    if (error != 0) return fail(cp437TextToUtf8(fileFailureText(dataDir + "\\USERS.DAT", error)), error);
    error = fileStep([&] { sumBoardTotals(bulletin.totals); });
    if (error != 0)
        return fail(cp437TextToUtf8(hostPath(dataDir)) + "/BBS<n>.DAT (board totals): " + dosErrorText(error), error);
    return 0;
}

int writeOut(const Request& request, const std::string& bytes) {
    if (request.output.empty()) {
        // fwrite may just fill the buffer, so a full disk can show up as late as the flush; both
        // must succeed before 0 is returned.
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
        if (!written || std::fflush(stdout) != 0) return fail("standard output: disk write error", dosDiskWriteError);
        return 0;
    }
    const int error = replaceFileWhole(request.output, bytes);
    if (error != dosOk) return fail(request.output + ": " + dosErrorText(error), error);
    return 0;
}

}  // namespace

const char* bulletinSynopsis() {
    return "zorvatop bulletin <node> [--format ans|utf8|txt|json|html] [--since DATE|Nd] [--output FILE]";
}

int runBulletinCommand(int argc, char** argv) {
    Request request;
    const std::string problem = parseRequest(argc, argv, request);
    // Help answers 0, which must end the run too, so the test is for -1 rather than for nonzero.
    if (const int code = usageAnswer("bulletin", problem, request.help, usageText()); code >= 0) return code;
    if (const int code = loadNodeConfig("bulletin", request.node)) return code;
    ExportedBulletin bulletin;
    if (const int code = readBoard(request, bulletin)) return code;
    // Not null here, because parseRequest has looked up the same name.
    const BulletinFormat* format = findBulletinFormat(request.format);
    // Has to run before render: it fills the stream and the screen that the formats read, printed
    // for the charset this format asks for.
    renderBulletin(bulletin, format->caller);
    return writeOut(request, format->render(bulletin));
}
