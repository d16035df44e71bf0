// Everything the running monitor holds: the nodes it found, the browsers
// on its page, and one attach connection per browser and node. A browser
// gets its own connection to each node, so each node sends each browser a
// whole screen on joining and does the back-pressure itself; the monitor
// keeps no screens.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "attach/attach_frame.h"
#include "attach/attach_place.h"
#include "node_list.h"
#include "notes.h"
#include "relay.h"

struct lws;
struct lws_context;
struct lws_vhost;
struct Browser;

// One attach connection: a browser's view of a node, or the monitor's own
// query for the node's info.
struct View {
    lws* wsi = nullptr;
    Browser* browser = nullptr;      // null for a query, or once the browser left
    int node = 0;
    bool control = false;
    bool query = false;
    bool refused = false;            // the node said why it would not have us
    FrameReader reader;
    std::string toNode;              // frames waiting for the socket
};

// A page's WebSocket. It gets nothing until its first message was the
// token (admitted).
struct Browser {
    lws* wsi = nullptr;
    bool admitted = false;
    Relay relay;
    std::map<int, View*> views;      // by node
    std::string incoming;            // a WebSocket message arriving in pieces
    int64_t unfinishedSinceMs = 0;   // when the message now arriving began
};

struct Node {
    NodeSocket socket;
    std::string info;                // the node's last info frame
    int rows = 25;                   // screen rows incl. status, from its hello
    bool dead = false;               // nothing answers on the socket
    View* query = nullptr;
    int64_t nextQueryMs = 0;
    int64_t lastQueryMs = -1000000;
};

struct Monitor {
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    AttachPlace place;
    std::string token;
    std::string tokenPath;
    int port = 0;
    std::map<int, Node> nodes;
    std::vector<NodeSocket> lastScan;
    std::set<Browser*> pages;        // every page's WebSocket
    std::set<Browser*> browsers;     // the admitted ones: they watch the nodes
    NoteKinds notes;
};

extern Monitor monitor;
