// zorva-monitor: every running node of the board in one browser page.
// Finds the nodes as `zorvatop who` does, joins each as an attach viewer,
// and serves the page; the page's WebSocket needs the token.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "access.h"
#include "attach/attach_place.h"
#include "host/out_of_memory.h"
#include "node_views.h"
#include "notes.h"
#include "options.h"
#include "web_files.h"
#include "web_server.h"

namespace {

std::string executablePath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = '\0';
    return path;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "zorva-monitor: %s\n", text.c_str());
    return 1;
}

std::string shownAddress(const MonitorOptions& options) {
    if (options.address.empty()) return "0.0.0.0";
    if (options.address.find(':') != std::string::npos) return "[" + options.address + "]";
    return options.address;
}

int runMonitor(int argc, char** argv) {
    const MonitorOptions options = parseMonitorOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "zorva-monitor: %s\n%s", options.error.c_str(), kMonitorUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kMonitorUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zorva-monitor %s\n", ZORVA_VERSION);
        return 0;
    }
    std::string error;
    monitor.place = attachPlace();
    if (monitor.place.off) return fail("attach is turned off (TOLVAR_ATTACH=off): there is nothing to watch");
    if (!prepareAttachFolder(monitor.place, error)) return fail(error);
    if (!loadWebFiles(webFolder(executablePath(argv[0])), error)) return fail("the page's files: " + error);
    monitor.token = makeToken();
    if (monitor.token.empty()) return fail("no random bytes for the token");
    if (!startWebServer(options, error)) return fail(error);
    monitor.tokenPath = monitor.place.dir + "/monitor-" + std::to_string(monitor.port) + ".token";
    if (!writeTokenFile(monitor.tokenPath, monitor.token, error)) {
        stopWebServer();
        return fail(error);
    }
    const std::string address = "http://" + shownAddress(options) + ":" + std::to_string(monitor.port) + "/";
    std::printf("zorva-monitor: watching %s\n", monitor.place.dir.c_str());
    std::printf("zorva-monitor: open %s\n", address.c_str());
    std::printf("zorva-monitor: the token is in %s\n", monitor.tokenPath.c_str());
    // The address with the token in its fragment (which a browser never
    // sends anywhere) goes only to the sysop's own terminal, not to a log.
    if (isatty(STDOUT_FILENO))
        std::printf("zorva-monitor: or open %s#token=%s (the page keeps the token)\n", address.c_str(),
                    monitor.token.c_str());
    if (!options.loopback)
        std::printf("zorva-monitor: listening beyond loopback WITHOUT TLS: the token and the screens cross the "
                    "network in the clear; put the monitor behind a TLS proxy\n");
    std::fflush(stdout);
    runWebServer();
    stopWebServer();
    unlink(monitor.tokenPath.c_str());
    return 0;
}

// The closing steps of a run that ran out of memory where the exception
// could not reach main (a noexcept frame, a destructor).
void endWhereNothingCaught() {
    endOutOfMemory(monitor.tokenPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    installOutOfMemoryEnd(endWhereNothingCaught);
    try {
        return runMonitor(argc, argv);
    } catch (const std::bad_alloc&) {
        endOutOfMemory(monitor.tokenPath.c_str());
    }
}
