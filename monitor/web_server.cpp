// HTTP and WebSocket through libwebsockets. The page's files are public;
// what the nodes show goes only over the page's WebSocket, which must come
// from the monitor's own page (its Origin) and whose first message must be
// the token. No cookie is set or read: a browser would send it to every
// port of the host.
#include "web_server.h"

#include <libwebsockets.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <new>

#include "access.h"
#include "host/clock.h"
#include "node_views.h"
#include "notes.h"
#include "web_files.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr lws_usec_t kTickUs = 500 * LWS_US_PER_MS;
// A page has this long to give the token, and a message once begun this
// long to finish; a connection that holds either is closed.
constexpr int kAdmitSeconds = 5;
constexpr int64_t kUnfinishedMessageMs = 5000;
// Admitted pages at once: each costs an attach connection per node. Pages
// still to give the token are not counted, so connections that never give
// it (anyone on the host can open them) keep no sysop out; the admission
// deadline and the descriptor limit bound those.
constexpr size_t kMaxPages = 32;
// How long an idle or unfinished request may hold its connection.
constexpr unsigned kRequestSeconds = 5;
// Descriptors the monitor keeps for itself beyond the web server's share
// (the folder scan, a node connection before libwebsockets adopts it, the
// token file): the server refuses connections before accept() would fail,
// which would leave the listening socket ready for ever.
constexpr rlim_t kOwnDescriptors = 64;
constexpr rlim_t kMaxDescriptors = 16384;
constexpr uint16_t kCloseWrongToken = 4001;
constexpr uint16_t kCloseTooLong = 4002;
constexpr uint16_t kCloseFull = 4003;

// A page's WebSocket quiet for 5 s is pinged and closed when no answer came
// within 10 s: a browser answers at once, a client stopped inside a frame's
// header cannot. (The node connections, raw sockets, are not pinged.)
const lws_retry_bo_t kPagePings = {nullptr, 0, 0, 5, 10, 0};

volatile sig_atomic_t stopRequested = 0;
lws_sorted_usec_list_t tick;

// The host's monotonic clock, in the signed milliseconds the monitor's
// deadlines and notes count in.
int64_t nowMs() {
    return static_cast<int64_t>(monotonicMs());
}

// Made at first use, not before main, where running out of memory could
// not end as it should.
const std::string& notFoundPage() {
    static const std::string page =
        "<!doctype html><meta charset=utf-8><title>zorva-monitor</title><p>Not found.</p>\n";
    return page;
}

const std::string& methodPage() {
    static const std::string page =
        "<!doctype html><meta charset=utf-8><title>zorva-monitor</title><p>The monitor takes GET requests only.</p>\n";
    return page;
}
const char kHtml[] = "text/html; charset=utf-8";

// One HTTP request's answer, sent in chunks as the socket takes it.
struct HttpSession {
    const std::string* body;
    size_t sent;
};

std::string header(lws* wsi, lws_token_indexes token) {
    const int length = lws_hdr_total_length(wsi, token);
    if (length <= 0) return {};
    std::string value(static_cast<size_t>(length) + 1, '\0');
    if (lws_hdr_copy(wsi, value.data(), length + 1, token) < 0) return {};
    value.resize(static_cast<size_t>(length));
    return value;
}

bool addHeader(lws* wsi, const char* name, const std::string& value, unsigned char** p, unsigned char* end) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), p, end) == 0;
}

// A write that failed: the client hung up. libwebsockets does not close an
// HTTP connection whose callback says so in the middle of an answer; it
// would keep it, readable for ever with its hang-up, and spin until its
// timeout.
int closeNow(lws* wsi) {
    lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    return -1;
}

// Writes the status and headers, then the body as the socket takes it.
int respond(lws* wsi, HttpSession* session, unsigned status, const char* type, const std::string& body) {
    unsigned char buffer[LWS_PRE + 2048];
    unsigned char* start = buffer + LWS_PRE;
    unsigned char* p = start;
    unsigned char* end = buffer + sizeof buffer - 1;
    if (lws_add_http_common_headers(wsi, status, type, body.size(), &p, end) ||
        !addHeader(wsi, "cache-control:", "no-store", &p, end) ||
        !addHeader(wsi, "x-content-type-options:", "nosniff", &p, end) ||
        !addHeader(wsi, "x-frame-options:", "DENY", &p, end) ||
        !addHeader(wsi, "referrer-policy:", "no-referrer", &p, end) ||
        !addHeader(wsi, "content-security-policy:",
                   "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'", &p, end) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return closeNow(wsi);
    session->body = &body;
    session->sent = 0;
    if (body.empty()) return lws_http_transaction_completed(wsi) ? -1 : 0;
    lws_callback_on_writable(wsi);
    return 0;
}

int sendChunk(lws* wsi, HttpSession* session) {
    if (!session->body) return 0;
    const size_t left = session->body->size() - session->sent;
    const size_t length = left < kChunk ? left : kChunk;
    unsigned char buffer[LWS_PRE + kChunk];
    std::memcpy(buffer + LWS_PRE, session->body->data() + session->sent, length);
    const bool last = length == left;
    // What the socket does not take now, libwebsockets keeps and sends
    // itself; only a negative answer is an error, the client gone.
    if (lws_write(wsi, buffer + LWS_PRE, length, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) < 0)
        return closeNow(wsi);
    session->sent += length;
    if (last) {
        session->body = nullptr;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    lws_callback_on_writable(wsi);
    return 0;
}

int httpRequest(lws* wsi, HttpSession* session, const char* uri) {
    if (!session) return -1;
    if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0)
        return respond(wsi, session, HTTP_STATUS_METHOD_NOT_ALLOWED, kHtml, methodPage());
    std::string path = uri ? uri : "";
    path = path.substr(0, path.find('?'));
    const WebFile* file = findWebFile(path);
    if (!file) return respond(wsi, session, HTTP_STATUS_NOT_FOUND, kHtml, notFoundPage());
    return respond(wsi, session, HTTP_STATUS_OK, file->type, file->body);
}

int httpCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* session = static_cast<HttpSession*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP_BIND_PROTOCOL:
        if (session) *session = HttpSession{nullptr, 0};
        return 0;
    case LWS_CALLBACK_HTTP:
        return httpRequest(wsi, session, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_BODY:
        return -1;                 // no request of the monitor's has a body
    case LWS_CALLBACK_HTTP_WRITEABLE:
        return session ? sendChunk(wsi, session) : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return 1;                  // WebSockets only with the page's protocol
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

bool pageMayConnect(lws* wsi) {
    return originAllowed(header(wsi, WSI_TOKEN_ORIGIN), header(wsi, WSI_TOKEN_HOST));
}

int closePage(lws* wsi, uint16_t code, const char* why) {
    lws_close_reason(wsi, static_cast<lws_close_status>(code),
                     reinterpret_cast<unsigned char*>(const_cast<char*>(why)), std::strlen(why));
    return -1;
}

// The first message must be the token; until it is, the page gets nothing.
int admitPage(Browser* browser, lws* wsi, const PageCommand& command, bool parsed) {
    if (!parsed || command.type != 'a' || !tokenMatches(monitor.token, command.payload))
        return closePage(wsi, kCloseWrongToken, "not the monitor's token");
    if (monitor.browsers.size() >= kMaxPages) return closePage(wsi, kCloseFull, "as many pages as the monitor takes");
    browser->admitted = true;
    lws_set_timeout(wsi, NO_PENDING_TIMEOUT, 0);
    sendToBrowser(browser, 'A', 0, {});
    browserJoined(browser, nowMs());
    return 0;
}

// A message longer than a page ever sends closes the connection before any
// of it is kept: its whole length is known from the first piece.
int pageReceived(Browser* browser, lws* wsi, const char* data, size_t len) {
    const size_t frameLeft = lws_remaining_packet_payload(wsi);
    if (browser->incoming.size() + len + frameLeft > kPageMessageLimit)
        return closePage(wsi, kCloseTooLong, "message too long");
    browser->incoming.append(data, len);
    if (frameLeft > 0 || !lws_is_final_fragment(wsi)) {
        if (browser->unfinishedSinceMs == 0) browser->unfinishedSinceMs = nowMs();
        return 0;
    }
    browser->unfinishedSinceMs = 0;
    PageCommand command;
    const bool parsed = parsePageCommand(browser->incoming, command);
    int result = 0;
    if (!browser->admitted) result = admitPage(browser, wsi, command, parsed);
    else if (parsed) browserCommand(browser, command);
    browser->incoming.clear();
    return result;
}

int pageWritable(Browser* browser, lws* wsi) {
    std::string* message = relayFront(browser->relay);
    if (!message) return 0;
    const size_t length = message->size() - LWS_PRE;
    if (lws_write(wsi, reinterpret_cast<unsigned char*>(&(*message)[LWS_PRE]), length, LWS_WRITE_BINARY) < 0)
        return closeNow(wsi);
    browserMessageSent(browser);
    return 0;
}

int pageEvent(lws* wsi, lws_callback_reasons reason, Browser** slot, void* in, size_t len) {
    Browser* browser = slot ? *slot : nullptr;
    switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return pageMayConnect(wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
        browser = new Browser;
        browser->wsi = wsi;
        browser->relay.headroom = LWS_PRE;
        *slot = browser;
        monitor.pages.insert(browser);
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, kAdmitSeconds);
        return 0;
    case LWS_CALLBACK_RECEIVE:
        return browser ? pageReceived(browser, wsi, static_cast<const char*>(in), len) : -1;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return browser ? pageWritable(browser, wsi) : 0;
    case LWS_CALLBACK_CLOSED:
        if (browser) {
            if (browser->admitted) browserLeft(browser);
            monitor.pages.erase(browser);
            delete browser;
            *slot = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}

// A std::bad_alloc must not cross libwebsockets' C frames: every callback
// ends the monitor there, as the door does.
int pageCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    try {
        return pageEvent(wsi, reason, static_cast<Browser**>(user), in, len);
    } catch (const std::bad_alloc&) {
        endOutOfMemory(monitor.tokenPath.c_str());
    }
}

int guardedHttpCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    try {
        return httpCallback(wsi, reason, user, in, len);
    } catch (const std::bad_alloc&) {
        endOutOfMemory(monitor.tokenPath.c_str());
    }
}

int rawCallback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
    try {
        return attachCallback(wsi, static_cast<int>(reason), in, len);
    } catch (const std::bad_alloc&) {
        endOutOfMemory(monitor.tokenPath.c_str());
    }
}

// Pages that began a message and did not finish it in time.
void closeUnfinishedPages(int64_t now) {
    for (Browser* browser : monitor.pages)
        if (browser->unfinishedSinceMs != 0 && now - browser->unfinishedSinceMs > kUnfinishedMessageMs)
            lws_set_timeout(browser->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

void onTick(lws_sorted_usec_list_t* sul) {
    try {
        const int64_t now = nowMs();
        scanNodes(now);
        openMissingViews();
        runInfoQueries(now);
        closeUnfinishedPages(now);
        writeDueNotes(monitor.notes, now);
    } catch (const std::bad_alloc&) {
        endOutOfMemory(monitor.tokenPath.c_str());
    }
    lws_sul_schedule(monitor.context, 0, sul, onTick, kTickUs);
}

// libwebsockets' own lines (a request with too long a header, a refused
// connection) are notes like the monitor's: counted, not one per request.
void libraryLine(int, const char* line) {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    note(Note::web, text);
}

const lws_protocols protocols[] = {
    {"http", guardedHttpCallback, sizeof(HttpSession), 0, 0, nullptr, 0},
    {"zorva-monitor", pageCallback, sizeof(Browser*), kPageMessageLimit, 0, nullptr, 0},
    {"zorva-attach", rawCallback, 0, 16384, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Raises the soft descriptor limit as far as the hard one allows (up to
// kMaxDescriptors): a board of a few hundred nodes and a few pages needs
// more than the usual 1024.
rlim_t descriptorLimit() {
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    const rlim_t want = std::min<rlim_t>(limit.rlim_max, kMaxDescriptors);
    if (limit.rlim_cur < want) {
        limit.rlim_cur = want;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

void onSignal(int) {
    stopRequested = 1;
    if (monitor.context) lws_cancel_service(monitor.context);
}

}  // namespace

void note(Note kind, std::string_view text) {
    writeNote(monitor.notes, kind, nowMs(), text);
}

bool startWebServer(const MonitorOptions& options, std::string& error) {
    lws_set_log_level(LLL_ERR | LLL_WARN, libraryLine);
    const rlim_t descriptors = descriptorLimit();
    lws_context_creation_info info{};
    info.port = options.port;
    info.iface = options.address.empty() ? nullptr : options.address.c_str();
    info.protocols = protocols;
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    if (options.address.find(':') == std::string::npos && !options.address.empty())
        info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    info.vhost_name = "default";
    info.timeout_secs = kRequestSeconds;
    info.timeout_secs_ah_idle = kRequestSeconds;
    info.keepalive_timeout = static_cast<int>(kRequestSeconds);
    info.retry_and_idle_policy = &kPagePings;
    info.fd_limit_per_thread = static_cast<unsigned>(descriptors > 2 * kOwnDescriptors ? descriptors - kOwnDescriptors
                                                                                      : descriptors / 2);
    monitor.context = lws_create_context(&info);
    if (!monitor.context) {
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port);
        return false;
    }
    monitor.vhost = lws_get_vhost_by_name(monitor.context, "default");
    monitor.port = monitor.vhost ? lws_get_vhost_listen_port(monitor.vhost) : options.port;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return true;
}

void runWebServer() {
    lws_sul_schedule(monitor.context, 0, &tick, onTick, 1);
    while (!stopRequested && lws_service(monitor.context, 0) >= 0) {
    }
}

void stopWebServer() {
    lws_sul_cancel(&tick);
    closeAllViews();
    lws_context_destroy(monitor.context);
    monitor.context = nullptr;
}
