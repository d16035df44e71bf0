// The attach client and the node list. The client does not draw: the node
// renders for the client's terminal size, and the client writes the
// screens and updates as they come and sends the terminal's bytes as keys.
#include "attach/attach_client.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "attach/attach_frame.h"
#include "attach/attach_query.h"
#include "console/console_tty.h"
#include "console/terminal.h"
#include "host/process.h"
#include "keys/key_names.h"

namespace {

constexpr char detachKey = static_cast<char>(ctrlRightBracketKey);
constexpr int helloTimeoutMs = 5000;
constexpr int queryTimeoutMs = 1000;

void say(const std::string& line) {
    std::fprintf(stderr, "zorvatop: %s\n", line.c_str());
}

// The socket of a running node, or -1 after saying why there is none.
int openNodeSocket(const AttachPlace& place, int node) {
    std::string error;
    if (!checkAttachFolder(place, error)) {
        say(error);
        return -1;
    }
    const std::string path = nodeSocketPath(place, node);
    ConnectOutcome outcome{};
    const int fd = connectToNode(place, node, outcome, error);
    if (outcome == ConnectOutcome::missing) say("node " + std::to_string(node) + " is not running (no " + path + ")");
    if (outcome == ConnectOutcome::stale) {
        const bool removed = removeStaleSocket(path);
        say("node " + std::to_string(node) + (removed ? " is not running (its stale socket was removed)"
                                                      : " is starting; try again in a moment"));
    }
    if (outcome == ConnectOutcome::failed || outcome == ConnectOutcome::untrusted) say(error);
    return fd;
}

struct Session {
    int socket = -1;
    int terminal = -1;
    int node = 0;
    bool readOnly = false;
    FrameReader reader;
};

enum class Step { goOn, detached, ended, lost, signalled };

// The frames already read: screens and updates go to the terminal.
Step showFrames(Session& s, std::string& ending) {
    Frame f;
    for (;;) {
        const FrameStatus status = frameReaderTake(s.reader, f);
        if (status == FrameStatus::invalid) return Step::lost;
        if (status == FrameStatus::incomplete) return Step::goOn;
        if (f.type == frame::screen || f.type == frame::update) {
            if (!writeAll(s.terminal, f.payload.data(), f.payload.size())) return Step::lost;
        } else if (f.type == frame::end) {
            const SessionEnd end = parseEndPayload(f.payload);
            ending = "node " + std::to_string(s.node) + " ended: " + (end.how.empty() ? "" : end.how + ", ") +
                     "exit code " + std::to_string(end.code);
            return Step::ended;
        }
    }
}

Step takeNodeFrames(Session& s, std::string& ending) {
    char buffer[65536];
    const ssize_t n = read(s.socket, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return Step::goOn;
    if (n <= 0) return Step::lost;
    frameReaderFeed(s.reader, buffer, static_cast<size_t>(n));
    return showFrames(s, ending);
}

Step takeTerminalKeys(Session& s) {
    char buffer[4096];
    const ssize_t n = read(s.terminal, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Step::goOn;
    if (n <= 0) return Step::detached;   // the terminal went: leave the node running
    const std::string bytes(buffer, static_cast<size_t>(n));
    const size_t detach = bytes.find(detachKey);
    const std::string keys = bytes.substr(0, detach);
    if (!s.readOnly && !keys.empty()) {
        std::string out;
        appendKeyFrames(out, keys);
        if (!sendAll(s.socket, out)) return Step::lost;
    }
    return detach == std::string::npos ? Step::goOn : Step::detached;
}

void sendSize(Session& s) {
    const TerminalSize size = terminalSize(s.terminal);
    std::string out;
    appendFrame(out, frame::resize, "rows=" + std::to_string(size.rows) + " cols=" + std::to_string(size.columns));
    sendAll(s.socket, out);
}

Step runSession(Session& s, std::string& ending) {
    // The whole screen may have come with the node's hello.
    const Step first = showFrames(s, ending);
    if (first != Step::goOn) return first;
    for (;;) {
        pollfd fds[3] = {{s.socket, POLLIN, 0}, {s.terminal, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}};
        const int ready = poll(fds, 3, -1);
        if (ready < 0 && errno != EINTR) return Step::lost;
        drainSignalWakeups();
        if (terminationSignal() != 0 || hangupSignalled()) return Step::signalled;
        if (takeResizeFlag()) sendSize(s);
        if (ready <= 0) continue;
        if (fds[0].revents != 0) {
            const Step step = takeNodeFrames(s, ending);
            if (step != Step::goOn) return step;
        }
        if (fds[1].revents != 0) {
            const Step step = takeTerminalKeys(s);
            if (step != Step::goOn) return step;
        }
    }
}

// The hello and the node's answer; false after saying why the node refused.
bool greet(Session& s, int rows, int columns) {
    std::string hello;
    appendFrame(hello, frame::hello, helloPayload(s.readOnly ? "read-only" : "control", rows, columns));
    Frame f;
    // A node that refuses at once may have closed before the hello went
    // out; its refusal is still there to read.
    sendAll(s.socket, hello);
    if (!readFrame(s.socket, s.reader, f, helloTimeoutMs)) {
        say("node " + std::to_string(s.node) + " did not answer");
        return false;
    }
    if (f.type == frame::refused) {
        say(f.payload.rfind("zorvatop: ", 0) == 0 ? f.payload.substr(10) : f.payload);
        return false;
    }
    if (f.type != frame::welcome) {
        say("node " + std::to_string(s.node) + " does not speak the attach protocol");
        return false;
    }
    return true;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The caller's terminal in one column: type, window, charset and how it
// was found ("XTERM 80x24 utf8 (probe)"); empty for a local session.
std::string terminalSummary(const NodeInfo& node) {
    const std::string charset = nodeInfoField(node, "charset");
    if (charset.empty()) return "";
    std::string text;
    for (const char* key : {"terminal", "window"}) {
        const std::string value = nodeInfoField(node, key);
        if (!value.empty()) text += value + " ";
    }
    return text + charset + " (" + nodeInfoField(node, "charset_from") + ")";
}

// The node list's columns: the info key, the heading, whether JSON gets a
// number.
struct WhoColumn {
    const char* key;
    const char* heading;
    int width;
    bool number;
};

// Viewers past their hello and how many of them may type, then the caller's terminal.
constexpr WhoColumn whoColumns[] = {
    {"caller", "CALLER", 26, false}, {"line", "LINE", 30, false},    {"time_on", "ON", 4, true},
    {"time_left", "LEFT", 5, true},  {"doing", "DOING", 11, false},  {"viewers", "VIEWERS", 8, true},
    {"control", "CONTROL", 8, true}, {"terminal", "TERMINAL", 0, false},
};

// What a column shows in the table: the caller's terminal in one.
std::string columnText(const NodeInfo& node, const WhoColumn& column) {
    return std::string(column.key) == "terminal" ? terminalSummary(node) : nodeInfoField(node, column.key);
}

// JSON has every field of the caller's terminal on its own; left out while
// not known.
constexpr const char* terminalKeys[] = {"terminal", "window", "charset", "charset_from"};

std::string whoJson(const std::vector<NodeInfo>& nodes) {
    std::string out = "[";
    for (const NodeInfo& node : nodes) {
        out += out.size() > 1 ? ",\n " : "\n ";
        out += "{\"node\":" + std::to_string(node.node) + ",\"answered\":" + (node.answered ? "true" : "false");
        if (!node.refusal.empty()) out += ",\"refused\":" + jsonText(node.refusal);
        for (const WhoColumn& column : whoColumns) {
            if (!node.answered || std::string(column.key) == "terminal") continue;
            out += ",\"" + std::string(column.key) + "\":";
            out += column.number ? std::to_string(frameNumber(node.info, column.key, 0, '\n'))
                                 : jsonText(nodeInfoField(node, column.key));
        }
        for (const char* key : terminalKeys) {
            const std::string value = nodeInfoField(node, key);
            if (node.answered && !value.empty()) out += ",\"" + std::string(key) + "\":" + jsonText(value);
        }
        out += "}";
    }
    return out + (nodes.empty() ? "]\n" : "\n]\n");
}

// Pads to width counted in characters, not UTF-8 bytes.
std::string padded(const std::string& text, int width) {
    int length = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++length;
    return text + std::string(length < width ? static_cast<size_t>(width - length) : 1, ' ');
}

// Each column as wide as its heading's place or its longest value, so a long
// line description never pushes the columns after it out of line.
std::vector<int> whoWidths(const std::vector<NodeInfo>& nodes) {
    std::vector<int> widths;
    for (const WhoColumn& column : whoColumns) {
        int width = column.width;
        for (const NodeInfo& node : nodes) {
            if (!node.answered || column.width == 0) continue;
            width = std::max(width, static_cast<int>(columnText(node, column).size()) + 1);
        }
        widths.push_back(width);
    }
    return widths;
}

std::string whoText(const std::vector<NodeInfo>& nodes) {
    const std::vector<int> widths = whoWidths(nodes);
    std::string out = padded("NODE", 5);
    for (size_t i = 0; i < std::size(whoColumns); ++i) out += padded(whoColumns[i].heading, widths[i]);
    while (out.back() == ' ') out.pop_back();
    out += "\n";
    for (const NodeInfo& node : nodes) {
        std::string line = padded(std::to_string(node.node), 5);
        if (!node.refusal.empty()) {
            line += "(not trusted: " + node.refusal + ")";
        } else if (!node.answered) {
            line += "(not answering)";
        } else {
            for (size_t i = 0; i < std::size(whoColumns); ++i)
                line += padded(columnText(node, whoColumns[i]), widths[i]);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

int attachToNode(const AttachPlace& place, int node, bool readOnly) {
    Session s;
    s.node = node;
    s.readOnly = readOnly;
    // The node is asked first, so a refusal or a missing node is said even
    // where no terminal can be had.
    s.terminal = openTerminalDevice();
    if (s.terminal >= 0 && !isatty(s.terminal)) {
        close(s.terminal);
        s.terminal = -1;
    }
    s.socket = openNodeSocket(place, node);
    if (s.socket < 0) return 1;
    installSignalHandlers();
    const TerminalSize size = s.terminal >= 0 ? terminalSize(s.terminal) : TerminalSize{24, 80};
    if (!greet(s, size.rows, size.columns)) return 1;
    if (s.terminal < 0) {
        say("attach needs a terminal");
        return 1;
    }
    if (!enterRawMode(s.terminal, ttyEnterSequence, ttyLeaveSequence)) {
        say("cannot put the terminal in raw mode");
        return 1;
    }
    std::string ending;
    const Step step = runSession(s, ending);
    restoreTerminal();
    close(s.socket);
    switch (step) {
    case Step::ended:
        std::printf("%s\n", ending.c_str());
        return 0;
    case Step::detached:
        std::printf("Detached from node %d; it goes on running.\n", node);
        return 0;
    case Step::signalled:
        return terminationSignal() != 0 ? 128 + terminationSignal() : 0;
    default:
        say("lost the connection to node " + std::to_string(node));
        return 1;
    }
}

int listNodes(const AttachPlace& place, bool json) {
    std::string error;
    if (place.off) {
        say("attach is turned off (TOLVAR_ATTACH=off)");
        return 1;
    }
    std::vector<NodeInfo> nodes;
    bool missing = false;
    if (checkAttachFolder(place, error, &missing)) {
        nodes = queryNodes(place, queryTimeoutMs);
    } else if (!missing) {
        say(error);
        return 1;
    }
    const std::string out = json ? whoJson(nodes) : nodes.empty() ? "No node of this board is running.\n" : whoText(nodes);
    std::fputs(out.c_str(), stdout);
    return 0;
}
