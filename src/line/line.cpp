// The COM ports' lines: TOLVAR_COM<n> parsed into a backing, the backing
// opened with its filters on top, and the registry of the eight ports. The
// backings themselves live in line_fd.cpp, line_listen.cpp and line_tty.cpp.
#include "line/line.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "host/process.h"
#include "line/line_backings.h"
#include "line/line_filters.h"

namespace {

void (*noticeHook)(const std::string&) = nullptr;

// What TOLVAR_COM<n> may say, for the help that goes with a port leading
// nowhere.
const char lineSettingForms[] =
    "stdio, fd:N, listen:ADDR:PORT or tty:DEVICE, each optionally followed by +telnet and/or +utf8 or +cp437";

bool parseNumber(const std::string& text, long max, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

bool parseBase(const std::string& base, LineSpec& spec) {
    if (base == "stdio") {
        spec.kind = LineKind::stdio;
        return true;
    }
    if (base.rfind("fd:", 0) == 0) {
        long n = 0;
        if (!parseNumber(base.substr(3), 65535, n)) return false;
        spec.kind = LineKind::fd;
        spec.fd = static_cast<int>(n);
        return true;
    }
    if (base.rfind("listen:", 0) == 0) {
        std::string rest = base.substr(7);
        size_t colon = rest.rfind(':');
        long port = 0;
        if (colon == std::string::npos || !parseNumber(rest.substr(colon + 1), 65535, port))
            return false;
        spec.address = rest.substr(0, colon);
        if (spec.address.size() >= 2 && spec.address.front() == '[' && spec.address.back() == ']')
            spec.address = spec.address.substr(1, spec.address.size() - 2);
        if (spec.address.empty()) return false;
        spec.kind = LineKind::listen;
        spec.port = static_cast<uint16_t>(port);
        spec.telnet = true;
        return true;
    }
    if (base.rfind("tty:", 0) == 0 && base.size() > 4) {
        spec.kind = LineKind::tty;
        spec.address = base.substr(4);
        return true;
    }
    return false;
}

struct PortEntry {
    Line* line = nullptr;
    std::unique_ptr<Line> owned;
    bool looked = false;
    bool installed = false;
    std::string problem;
};

std::array<PortEntry, maxComPorts> entries;

// A line where a terminal may answer the charset probe: telnet (a client
// program at a terminal), a serial device, a descriptor that is a terminal
// (the backing looked when it opened: nothing more is asked of the system).
bool terminalAnswers(const LineSpec& spec, Line* raw) {
    if (spec.telnet || spec.kind == LineKind::listen || spec.kind == LineKind::tty) return true;
    return raw->leadsToTerminal();
}

}  // namespace

void showLineNotice(const std::string& text) {
    if (noticeHook) noticeHook(text);
}

std::string errnoText(int err) { return std::strerror(err); }

LineSpec parseLineSpec(const std::string& text) {
    LineSpec spec;
    size_t plus = text.find('+');
    std::string base = text.substr(0, plus);
    if (!parseBase(base, spec)) {
        spec = LineSpec{};
        spec.error = "unknown line setting \"" + text + "\"";
        return spec;
    }
    while (plus != std::string::npos) {
        size_t next = text.find('+', plus + 1);
        std::string filter = text.substr(plus + 1, next == std::string::npos ? next : next - plus - 1);
        if (filter == "telnet") spec.telnet = true;
        else if (filter == "utf8") spec.utf8 = true;
        else if (filter == "cp437") spec.cp437 = true;
        else {
            spec = LineSpec{};
            spec.error = "unknown line filter \"+" + filter + "\"";
            return spec;
        }
        plus = next;
    }
    if (spec.utf8 && spec.cp437) {
        spec = LineSpec{};
        spec.error = "\"" + text + "\" names two charsets: +utf8 or +cp437";
    }
    return spec;
}

Line* openLineFromSpec(const LineSpec& spec, std::string& problem) {
    Line* raw = nullptr;
    switch (spec.kind) {
    case LineKind::stdio: raw = new DescriptorLine(0, 1, false); break;
    case LineKind::fd:
        if (fcntl(spec.fd, F_GETFD) < 0) {
            problem = "Line descriptor " + std::to_string(spec.fd) + " is not open";
            return nullptr;
        }
        raw = new DescriptorLine(spec.fd, spec.fd, true);
        break;
    case LineKind::listen: raw = openListen(spec, problem); break;
    case LineKind::tty: raw = openDevice(spec, problem); break;
    case LineKind::none: problem = spec.error; return nullptr;
    }
    if (!raw) return nullptr;
    const bool forced = spec.utf8 || spec.cp437;
    const bool probed = !forced && terminalAnswers(spec, raw);
    // A bare pipe or socket (a script, a test, a benchmark) keeps its bytes
    // exactly as they are, and costs nothing more.
    if (!spec.telnet && !forced && !probed) return raw;
    auto* filtered = new FilteredLine(raw, true, spec.telnet, spec.utf8,
                                      forced ? CharsetFrom::port : CharsetFrom::notAsked);
    // A telnet client reached through inetd, socat or a systemd socket has
    // had no server speak to it yet: it stays in line mode, echoing locally,
    // unless offered what the listening backing offers. A client that has
    // already agreed (a BBS's own telnet session) does not answer again,
    // but is still asked for its terminal type and window size.
    const bool descriptorSocket = (spec.kind == LineKind::stdio && isSocket(1)) ||
                                  (spec.kind == LineKind::fd && isSocket(spec.fd));
    if (spec.kind == LineKind::listen || (spec.telnet && descriptorSocket)) filtered->offerTelnet();
    else if (spec.telnet) filtered->askTelnetTerminal();
    return filtered;
}

Line* comLine(int comPort) {
    if (comPort < 1 || comPort > maxComPorts) return nullptr;
    PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    if (e.installed || e.looked) return e.line;
    e.looked = true;
    std::string name = "TOLVAR_COM" + std::to_string(comPort);
    std::string value = environmentValue(name.c_str());
    if (value.empty()) return nullptr;
    LineSpec spec = parseLineSpec(value);
    if (!spec.error.empty()) {
        e.problem = name + ": " + spec.error;
        return nullptr;
    }
    e.owned.reset(openLineFromSpec(spec, e.problem));
    e.line = e.owned.get();
    return e.line;
}

void setLineNoticeHook(void (*show)(const std::string& text)) { noticeHook = show; }

std::string lineProblem(int comPort) {
    if (comPort < 1 || comPort > maxComPorts) return "";
    return entries[static_cast<size_t>(comPort - 1)].problem;
}

void reportLineProblem(const std::string& text) { writeSysopNote(text); }

std::string lineSettingHelp(int comPort) {
    const std::string com = std::to_string(comPort);
    if (comPort < 1 || comPort > maxComPorts) {
        return "the node's configuration names COM" + com + "; only COM1 to COM8 can lead to a caller";
    }
    const PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    if (e.line != nullptr) return "";
    const std::string name = "TOLVAR_COM" + com;
    const std::string value = environmentValue(name.c_str());
    if (value.empty()) return "COM" + com + " leads nowhere: " + name + " is not set; set it to " + lineSettingForms;
    if (!parseLineSpec(value).error.empty()) return name + " takes " + lineSettingForms;
    return "";
}

void installLine(int comPort, Line* line) {
    if (comPort < 1 || comPort > maxComPorts) return;
    PortEntry& e = entries[static_cast<size_t>(comPort - 1)];
    e.owned.reset();
    e.line = line;
    e.installed = line != nullptr;
    e.looked = line != nullptr;
    e.problem.clear();
}

void closeAllLines() {
    for (PortEntry& e : entries) {
        e.owned.reset();
        e = PortEntry{};
    }
}
