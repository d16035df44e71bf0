// A viewer's side of the attach socket: connecting to a node, the hello,
// blocking reads of whole frames, and the list of a board's running nodes
// that `who` prints.
#pragma once

#include <string>
#include <vector>

#include "attach/attach_frame.h"
#include "attach/attach_place.h"

enum class ConnectOutcome { connected, missing, stale, untrusted, failed };

// A connected stream socket to path (close-on-exec), or -1 with the outcome:
// missing (no socket there), stale (a socket nobody answers on: its node was
// killed), failed (error says why).
int connectNodeSocket(const std::string& path, ConnectOutcome& outcome, std::string& error);
// Removes a socket found stale. A node takes its socket's name a moment
// before it listens, so the socket is tried once more after a short pause
// and removed only if it still refuses; true when it was removed.
bool removeStaleSocket(const std::string& path);
// The same for a node of the place, and then who serves it is checked: a
// socket served by anyone but this user, root or the owner of the board's
// CONFIG.<node> is closed again (untrusted, error says whom it found).
int connectToNode(const AttachPlace& place, int node, ConnectOutcome& outcome, std::string& error);
// The hello a viewer opens with; mode is control, read-only or query; via
// names the program the viewer came through when it is not the sysop's own
// terminal (the web monitor: "monitor"), empty otherwise.
std::string helloPayload(const char* mode, int rows, int columns, const char* via = "");
// Writes all of data; false when the peer is gone.
bool sendAll(int fd, const std::string& data);
// Reads until reader holds a whole frame or timeoutMs pass. False on end of
// stream, a bad frame or the timeout.
bool readFrame(int fd, FrameReader& reader, Frame& out, int timeoutMs);

struct NodeInfo {
    int node = 0;
    bool answered = false;       // the node sent its info in time
    std::string refusal;         // why the node's socket was not trusted
    std::string info;            // the info frame: key=value lines
};

// One entry per running node of the board, by node number. Stale sockets are
// removed; a node that does not answer within timeoutMs is listed unanswered,
// one served by someone untrusted is listed with why.
std::vector<NodeInfo> queryNodes(const AttachPlace& place, int timeoutMs);
// A value of a node's info (caller, line, time_on, ...).
std::string nodeInfoField(const NodeInfo& node, const char* key);
