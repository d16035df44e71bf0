// Options of zorva-monitor.
#include "options.h"

#include <arpa/inet.h>

#include <cstring>

// Turns the command line into MonitorOptions, which start with the default address and port.
// parseMonitorOptions goes through the words and hands each listen value to parseListen, which
// stores nothing until the whole value has passed, so a refused one leaves the options as they
// were. The first wrong word fills the error text, and that ends the loop.
const char kMonitorUsage[] =
    "usage: zorva-monitor [--listen ADDR:PORT]\n"
    "\n"
    "Shows every running node of the board (TOLVAR, TOLVAR_ATTACH) live in a\n"
    "browser page. Open the printed address and give the token from the printed\n"
    "file once.\n"
    "\n"
    "  --listen ADDR:PORT  where the page is served (default 127.0.0.1:8023);\n"
    "                      ADDR is a numeric address, [IPv6], localhost or *;\n"
    "                      PORT 0 picks a free port. There is no TLS: beyond\n"
    "                      loopback, put the monitor behind a TLS proxy.\n"
    "  --help              this text\n"
    "  --version           the version\n";

namespace {

bool isLoopback(const std::string& address) {
    in_addr v4 {};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

}  // namespace

bool parseListen(const std::string& text, MonitorOptions& options) {
    // The last colon divides address and port, since an IPv6 address has colons of its own:
    // [::1]:8023 gives [::1] and 8023.
    const size_t colon = text.rfind(':');
    // The length counted here includes the colon, so a port has one to five digits. It is at most
    // 99999 and cannot overflow the int before the range check.
    if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 6) return false;
    int port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + (text[i] - '0');
    }
    if (port > 65535) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6 {};
        if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    } else if (host == "localhost") {
        host = "127.0.0.1";
    } else if (host == "*") {
        // An empty address means every interface, so it never counts as loopback below.
        host.clear();
    } else {
        in_addr v4 {};
        if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
    }
    options.address = host;
    options.port = port;
    options.loopback = !host.empty() && isLoopback(host);
    return true;
}

MonitorOptions parseMonitorOptions(int argc, char** argv) {
    MonitorOptions options;
    for (int i = 1; i < argc && options.error.empty(); ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--listen" && i + 1 < argc) {
            if (!parseListen(argv[++i], options)) options.error = std::string("--listen: not ADDR:PORT: ") + argv[i];
        } else if (word.rfind("--listen=", 0) == 0) {
            if (!parseListen(word.substr(9), options)) options.error = "--listen: not ADDR:PORT: " + word.substr(9);
        } else {
            options.error = "unknown option: " + word;
        }
    }
    return options;
}
