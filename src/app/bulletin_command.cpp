#include "app/bulletin_command.h"

#include <cstdio>
#include <string>

#include "app/bulletin_export.h"
#include "app/bulletin_formats.h"
#include "door/config.h"
#include "door/startup.h"
#include "door/state.h"
#include "host/cp437.h"
#include "host/dos_files.h"
#include "host/file_replace.h"
#include "host/process.h"
#include "util/node.h"
#include "util/text.h"

namespace {

constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

struct Request {
    std::string node;
    std::string format = "ans";
    std::string output;      // empty: standard output
    bool help = false;
};

// --- the command line ------------------------------------------------------

struct Option {
    const char* name;
    std::string Request::*value;
};

const Option options[] = {
    {"--format", &Request::format},
    {"--output", &Request::output},
};

const Option* findOption(const std::string& name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// "--format json" and "--format=json" alike; false on anything unknown (any
// word from "-" on that is no option), a missing value or a second node.
bool parseRequest(int argc, char** argv, Request& request) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            request.help = true;
            continue;
        }
        if (word.empty() || word[0] != '-') {
            if (!request.node.empty()) return false;
            request.node = word;
            continue;
        }
        const size_t equals = word.find('=');
        const Option* option = findOption(word.substr(0, equals));
        if (option == nullptr) return false;
        if (equals != std::string::npos) {
            request.*option->value = word.substr(equals + 1);
        } else {
            if (i + 1 >= argc) return false;
            request.*option->value = argv[++i];
        }
        if ((request.*option->value).empty()) return false;
    }
    return request.help || (!request.node.empty() && findBulletinFormat(request.format) != nullptr);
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
           "                 standard output\n";
}

// --- the errors --------------------------------------------------------------

// One line on standard error, in the host's own text (paths from the
// configuration are CP437 and are converted by the caller); the exit code
// goes back.
int fail(const std::string& line, int code) {
    std::fputs(("zorvatop bulletin: " + line + "\n").c_str(), stderr);
    return code;
}

// Runs one step that ends the process on a file error (the door's file
// operations do); the error's code comes back, 0 when the step ran through.
template <typename Step>
int fileStep(Step step) {
    try {
        step();
    } catch (const ProcessEnd& end) {
        return end.code;
    }
    return 0;
}

// --- the run -----------------------------------------------------------------

// The node's CONFIG, as the door's start-up finds and reads it.
int loadNodeConfig(const std::string& nodeText) {
    const std::string home = environmentValue("TOLVAR");
    if (home.empty()) return fail("TOLVAR is not set (the BBS home directory)", exitRefused);
    const int node = nodeNumberOf(nodeText);
    if (node == 0) return fail("node number expected [1-225]: " + nodeText, exitRefused);
    const std::string configName = stripTrailingBackslash(home) + "\\" + nodeFileName("CONFIG.", nodeText);
    if (!fileExists(configName)) return fail(configName + " does not exist!", exitRefused);
    startup.nodeNumber = static_cast<uint8_t>(node);
    int error = dosOk;
    const int ended = fileStep([&] { error = loadConfig(); });
    if (ended != 0) error = ended;
    if (error != dosOk) return fail(fileFailureText(configName, error), error);
    return 0;
}

int readBoard(ExportedBulletin& bulletin) {
    // The same named line the door shows: the host path, the cause, the DOS error.
    const std::string dataDir = stripTrailingBackslash(doorConfig.dataPath);
    int error = fileStep([&] { rankUsersFile(bulletin.list); });
    if (error != 0) return fail(cp437TextToUtf8(fileFailureText(dataDir + "\\USERS.DAT", error)), error);
    error = fileStep([&] { sumBoardTotals(bulletin.totals); });
    if (error != 0)
        return fail(cp437TextToUtf8(hostPath(dataDir)) + "/BBS<n>.DAT (board totals): " + dosErrorText(error), error);
    return 0;
}

int writeOut(const Request& request, const std::string& bytes) {
    if (request.output.empty()) {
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
    return "zorvatop bulletin <node> [--format ans|utf8|txt|json|html] [--output FILE]";
}

int runBulletinCommand(int argc, char** argv) {
    Request request;
    if (!parseRequest(argc, argv, request)) {
        std::fputs(usageText().c_str(), stderr);
        return exitUsage;
    }
    if (request.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (const int code = loadNodeConfig(request.node)) return code;
    ExportedBulletin bulletin;
    if (const int code = readBoard(bulletin)) return code;
    renderBulletin(bulletin);
    return writeOut(request, findBulletinFormat(request.format)->render(bulletin));
}
