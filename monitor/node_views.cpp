// Views of the nodes: each is an attach socket adopted into the monitor's
// one event loop, so a node, a browser and the folder scan never wait on
// each other.
#include "node_views.h"

#include <libwebsockets.h>

#include <cstring>

#include "access.h"
#include "attach/attach_query.h"

Monitor monitor;

namespace {

constexpr int kColumns = 80;
constexpr int64_t kInfoEveryMs = 10000;      // time left and time on move by the minute
constexpr int64_t kInfoAfterChangeMs = 1000; // a changed screen may mean a new activity
constexpr int64_t kInfoRetryMs = 1000;       // nothing answered the last query
// What a node sends a viewer: a whole screen of at most 62 rows of 80 cells,
// every cell with its own colours, fits in well under this; a frame that
// says it is longer closes the view before it is kept.
constexpr size_t kNodeFrameLimit = 256 * 1024;

void wantWrite(View* view) {
    if (view->wsi) lws_callback_on_writable(view->wsi);
}

void queueFrame(View* view, char type, std::string_view payload) {
    appendFrame(view->toNode, type, payload);
    wantWrite(view);
}

// Closes a view from our side; its memory goes when libwebsockets reports
// the close.
void dropView(View* view) {
    if (view->browser) view->browser->views.erase(view->node);
    view->browser = nullptr;
    if (view->wsi) lws_set_timeout(view->wsi, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
}

void markDead(int node) {
    auto it = monitor.nodes.find(node);
    if (it == monitor.nodes.end() || it->second.dead) return;
    it->second.dead = true;
    for (Browser* browser : monitor.browsers) {
        auto v = browser->views.find(node);
        if (v != browser->views.end()) dropView(v->second);
        sendToBrowser(browser, 'G', node, {});
    }
    if (it->second.query) {
        dropView(it->second.query);
        it->second.query = nullptr;
    }
}

// Connects to a node, checks who serves it, and adopts the socket; null
// when nothing answers there yet or the node is not to be trusted. A socket
// nobody listens on is left alone: between its bind and its listen a
// starting node looks just like a killed one, and the node that takes the
// number next replaces it anyway. The tick tries again.
View* openView(const Node& node, Browser* browser, bool control, bool query) {
    ConnectOutcome outcome{};
    std::string error;
    const int fd = connectToNode(monitor.place, node.socket.node, outcome, error);
    if (fd < 0) {
        if (outcome == ConnectOutcome::failed || outcome == ConnectOutcome::untrusted) note(Note::nodes, error);
        return nullptr;
    }
    View* view = new View;
    view->reader.limit = kNodeFrameLimit;
    view->browser = browser;
    view->node = node.socket.node;
    view->control = control;
    view->query = query;
    lws_adopt_desc_t desc{};
    desc.vh = monitor.vhost;
    desc.type = LWS_ADOPT_SOCKET;
    desc.fd.sockfd = fd;
    desc.vh_prot_name = "zorva-attach";
    desc.opaque = view;
    view->wsi = lws_adopt_descriptor_vhost_via_info(&desc);
    if (!view->wsi) {
        // libwebsockets closes the descriptor when adoption fails.
        delete view;
        return nullptr;
    }
    const char* mode = query ? "query" : control ? "control" : "read-only";
    queueFrame(view, frame::hello, helloPayload(mode, query ? 0 : node.rows, query ? 0 : kColumns, "monitor"));
    if (browser) {
        browser->views[view->node] = view;
        if (browser->relay.paused) lws_rx_flow_control(view->wsi, 0);
    }
    return view;
}

void openBrowserView(Browser* browser, const Node& node, bool control) {
    if (node.dead) return;
    openView(node, browser, control, false);
}

std::string infoForPage(const Node& node) {
    std::string text = node.info;
    if (frameField(text, "node", '\n').empty()) text = "node=" + std::to_string(node.socket.node) + "\n" + text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "rows=" + std::to_string(node.rows) + "\n";
}

// The page learns of a node from its first view's hello; info that comes
// later goes to every page that has it.
void announceNode(const Node& node) {
    for (Browser* browser : monitor.browsers)
        if (browser->views.count(node.socket.node)) sendToBrowser(browser, 'N', node.socket.node, infoForPage(node));
}

void nodeStarted(const NodeSocket& socket, int64_t nowMs) {
    Node& node = monitor.nodes[socket.node];
    node = Node{};
    node.socket = socket;
    node.nextQueryMs = nowMs;
    for (Browser* browser : monitor.browsers) openBrowserView(browser, node, false);
}

void nodeEnded(int number) {
    auto it = monitor.nodes.find(number);
    if (it == monitor.nodes.end()) return;
    markDead(number);
    monitor.nodes.erase(it);
}

void takeFrame(View* view, const Frame& f) {
    auto it = monitor.nodes.find(view->node);
    if (it == monitor.nodes.end()) return;
    Node& node = it->second;
    if (view->query) {
        if (f.type != frame::info || node.query != view) return;
        // Every page got the info it has with its view's welcome or since.
        if (f.payload != node.info) {
            node.info = f.payload;
            announceNode(node);
        }
        dropView(view);
        node.query = nullptr;
        return;
    }
    Browser* browser = view->browser;
    if (!browser) return;
    switch (f.type) {
    case frame::welcome: {
        const int rows = static_cast<int>(frameNumber(f.payload, "rows", node.rows));
        if (rows != node.rows && rows > 0 && rows <= 62) {
            node.rows = rows;
            queueFrame(view, frame::resize, "rows=" + std::to_string(rows) + " cols=" + std::to_string(kColumns));
        }
        sendToBrowser(browser, 'N', view->node, infoForPage(node));
        sendToBrowser(browser, 'K', view->node, view->control ? "1" : "0");
        break;
    }
    case frame::screen:
    case frame::update:
        sendToBrowser(browser, f.type, view->node, f.payload);
        node.nextQueryMs = std::min(node.nextQueryMs, node.lastQueryMs + kInfoAfterChangeMs);
        break;
    case frame::refused:
        view->refused = true;
        sendToBrowser(browser, f.type, view->node, f.payload);
        break;
    case frame::end:
        sendToBrowser(browser, f.type, view->node, f.payload);
        break;
    default:
        break;
    }
}

int attachReceived(View* view, const char* data, size_t len) {
    frameReaderFeed(view->reader, data, len);
    Frame f;
    for (;;) {
        const FrameStatus status = frameReaderTake(view->reader, f);
        if (status == FrameStatus::incomplete) return 0;
        if (status == FrameStatus::invalid) {
            note(Note::nodes, "node " + std::to_string(view->node) + " sent a frame longer than a screen; its view is closed");
            return -1;
        }
        takeFrame(view, f);
    }
}

int attachWritable(View* view) {
    if (view->toNode.empty()) return 0;
    std::string out(LWS_PRE, '\0');
    out += view->toNode;
    const size_t length = view->toNode.size();
    view->toNode.clear();
    // A part the socket does not take now is kept and sent by libwebsockets.
    return lws_write(view->wsi, reinterpret_cast<unsigned char*>(&out[LWS_PRE]), length, LWS_WRITE_RAW) < 0 ? -1 : 0;
}

void attachClosed(View* view) {
    auto it = monitor.nodes.find(view->node);
    if (it != monitor.nodes.end() && it->second.query == view) {
        // Closed before it answered: ask again a second after the last try.
        it->second.query = nullptr;
        it->second.nextQueryMs = it->second.lastQueryMs + kInfoRetryMs;
    }
    Browser* browser = view->browser;
    if (browser) browser->views.erase(view->node);
    if (browser && it != monitor.nodes.end()) {
        // A refused keyboard leaves the browser watching as before; any
        // other close the node made on its own means the node is going, and
        // its tile leaves at once rather than at the next scan.
        if (view->refused && view->control) openBrowserView(browser, it->second, false);
        else if (!view->refused) markDead(view->node);
    }
    delete view;
}

void setViewsFlow(Browser* browser, bool reading) {
    for (auto& entry : browser->views)
        if (entry.second->wsi) lws_rx_flow_control(entry.second->wsi, reading ? 1 : 0);
}

}  // namespace

void sendToBrowser(Browser* browser, char type, int node, std::string_view payload) {
    const bool wasEmpty = relayFront(browser->relay) == nullptr;
    browser->relay.watched = browser->views.size();
    if (relayPush(browser->relay, pageMessage(type, node, payload)) == FlowChange::pause)
        setViewsFlow(browser, false);
    if (wasEmpty && browser->wsi) lws_callback_on_writable(browser->wsi);
}

void browserMessageSent(Browser* browser) {
    if (relayPop(browser->relay) == FlowChange::resume) setViewsFlow(browser, true);
    if (relayFront(browser->relay) && browser->wsi) lws_callback_on_writable(browser->wsi);
}

void scanNodes(int64_t nowMs) {
    std::vector<NodeSocket> now = scanNodeSockets(monitor.place.dir);
    NodeChanges changes = compareNodes(monitor.lastScan, now);
    monitor.lastScan = std::move(now);
    for (int node : changes.ended) nodeEnded(node);
    for (const NodeSocket& socket : changes.started) nodeStarted(socket, nowMs);
}

void runInfoQueries(int64_t nowMs) {
    if (monitor.browsers.empty()) return;
    for (auto& [number, node] : monitor.nodes) {
        if (node.dead || node.query || node.nextQueryMs > nowMs) continue;
        node.lastQueryMs = nowMs;
        node.query = openView(node, nullptr, false, true);
        node.nextQueryMs = nowMs + (node.query ? kInfoEveryMs : kInfoRetryMs);
    }
}

void openMissingViews() {
    for (Browser* browser : monitor.browsers)
        for (auto& [number, node] : monitor.nodes)
            if (!node.dead && !browser->views.count(number)) openBrowserView(browser, node, false);
}

void browserJoined(Browser* browser, int64_t nowMs) {
    monitor.browsers.insert(browser);
    for (auto& [number, node] : monitor.nodes) {
        if (node.dead) continue;
        openBrowserView(browser, node, false);
        node.nextQueryMs = std::min(node.nextQueryMs, nowMs);
    }
}

void browserLeft(Browser* browser) {
    monitor.browsers.erase(browser);
    while (!browser->views.empty()) dropView(browser->views.begin()->second);
    browser->wsi = nullptr;
}

void browserCommand(Browser* browser, const PageCommand& command) {
    auto node = monitor.nodes.find(command.node);
    if (node == monitor.nodes.end() || node->second.dead) return;
    auto view = browser->views.find(command.node);
    const bool control = view != browser->views.end() && view->second->control;
    if (command.type == 'k') {
        if (control && !command.payload.empty()) {
            appendKeyFrames(view->second->toNode, command.payload);
            wantWrite(view->second);
        }
        return;
    }
    const bool wantControl = command.type == 't';
    // The keyboard reaches a caller's session: taking it needs the token
    // again, not only a page that once had it.
    if (wantControl && !tokenMatches(monitor.token, command.payload)) return;
    if (wantControl == control && view != browser->views.end()) return;
    // The mode is part of the hello, so changing it means joining again,
    // which also brings a fresh whole screen.
    if (view != browser->views.end()) dropView(view->second);
    openBrowserView(browser, node->second, wantControl);
}

int attachCallback(lws* wsi, int reason, void* in, size_t len) {
    View* view = static_cast<View*>(lws_get_opaque_user_data(wsi));
    if (!view) return 0;
    switch (reason) {
    case LWS_CALLBACK_RAW_RX:
        return attachReceived(view, static_cast<const char*>(in), len);
    case LWS_CALLBACK_RAW_WRITEABLE:
        return attachWritable(view);
    case LWS_CALLBACK_RAW_CLOSE:
        lws_set_opaque_user_data(wsi, nullptr);
        view->wsi = nullptr;
        attachClosed(view);
        return 0;
    default:
        return 0;
    }
}

void closeAllViews() {
    for (Browser* browser : monitor.browsers)
        while (!browser->views.empty()) dropView(browser->views.begin()->second);
    for (auto& [number, node] : monitor.nodes)
        if (node.query) dropView(node.query);
}
