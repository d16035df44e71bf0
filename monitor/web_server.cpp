// HTTP and WebSocket through libwebsockets. Every request but the login
// page needs the token's cookie; the WebSocket also needs the page's own
// Origin, so another site open in the same browser cannot reach it.
#include "web_server.h"

#include <libwebsockets.h>
#include <time.h>

#include <csignal>
#include <cstring>

#include "access.h"
#include "node_views.h"
#include "web_files.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr size_t kLoginBodyLimit = 1024;
constexpr size_t kPageMessageLimit = 64 * 1024;
constexpr lws_usec_t kTickUs = 500 * LWS_US_PER_MS;

volatile sig_atomic_t stopRequested = 0;
lws_sorted_usec_list_t tick;

const char kUnauthorizedPage[] =
    "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0; url=/login\">"
    "<title>zorva-monitor</title><p>The monitor needs its token: <a href=/login>log in</a>.</p>\n";
const char kNotFoundPage[] = "<!doctype html><meta charset=utf-8><title>zorva-monitor</title><p>Not found.</p>\n";
const char kWrongTokenPage[] =
    "<!doctype html><meta charset=utf-8><title>zorva-monitor</title>"
    "<p>That is not the monitor's token. <a href=/login>Try again</a>.</p>\n";

int64_t nowMs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One HTTP request's answer, sent in chunks as the socket takes it.
struct HttpSession {
    const std::string* body;
    std::string owned;
    size_t sent;
    bool loginPost;
    std::string post;
};

std::string header(lws* wsi, lws_token_indexes token) {
    const int length = lws_hdr_total_length(wsi, token);
    if (length <= 0) return {};
    std::string value(static_cast<size_t>(length) + 1, '\0');
    if (lws_hdr_copy(wsi, value.data(), length + 1, token) < 0) return {};
    value.resize(static_cast<size_t>(length));
    return value;
}

bool hasToken(lws* wsi) {
    return tokenMatches(monitor.token, cookieValue(header(wsi, WSI_TOKEN_HTTP_COOKIE), cookieName(monitor.port)));
}

bool addHeader(lws* wsi, const char* name, const std::string& value, unsigned char** p, unsigned char* end) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), p, end) == 0;
}

// Writes the status and headers, then the body as the socket takes it.
int respond(lws* wsi, HttpSession* session, unsigned status, const char* type, const std::string& body,
            const std::string& cookie = {}, const char* location = nullptr) {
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
        (!cookie.empty() && !addHeader(wsi, "set-cookie:", cookie, &p, end)) ||
        (location && !addHeader(wsi, "location:", location, &p, end)) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return 1;
    session->body = &body;
    session->sent = 0;
    if (body.empty()) return lws_http_transaction_completed(wsi) ? -1 : 0;
    lws_callback_on_writable(wsi);
    return 0;
}

int respondOwned(lws* wsi, HttpSession* session, unsigned status, std::string body, const std::string& cookie = {},
                 const char* location = nullptr) {
    session->owned = std::move(body);
    return respond(wsi, session, status, "text/html; charset=utf-8", session->owned, cookie, location);
}

int sendChunk(lws* wsi, HttpSession* session) {
    if (!session->body) return 0;
    const size_t left = session->body->size() - session->sent;
    const size_t length = left < kChunk ? left : kChunk;
    unsigned char buffer[LWS_PRE + kChunk];
    std::memcpy(buffer + LWS_PRE, session->body->data() + session->sent, length);
    const bool last = length == left;
    // What the socket does not take now, libwebsockets keeps and sends
    // itself; only a negative answer is an error.
    if (lws_write(wsi, buffer + LWS_PRE, length, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) < 0) return 1;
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
    session->loginPost = false;
    session->post.clear();
    std::string path = uri ? uri : "";
    path = path.substr(0, path.find('?'));
    const bool post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
    if (post && path == "/login") {
        session->loginPost = true;
        return 0;                  // the body follows
    }
    const WebFile* file = findWebFile(path);
    if (!(file && file->open) && !hasToken(wsi))
        return respondOwned(wsi, session, HTTP_STATUS_UNAUTHORIZED, kUnauthorizedPage);
    if (!file || post) return respondOwned(wsi, session, HTTP_STATUS_NOT_FOUND, kNotFoundPage);
    return respond(wsi, session, HTTP_STATUS_OK, file->type, file->body);
}

int loginAnswer(lws* wsi, HttpSession* session) {
    if (!tokenMatches(monitor.token, formField(session->post, "token")))
        return respondOwned(wsi, session, HTTP_STATUS_UNAUTHORIZED, kWrongTokenPage);
    return respondOwned(wsi, session, HTTP_STATUS_SEE_OTHER, {}, setCookieValue(monitor.port, monitor.token), "/");
}

int httpCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* session = static_cast<HttpSession*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP_BIND_PROTOCOL:
        new (session) HttpSession{};
        return 0;
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
        if (session) session->~HttpSession();
        return 0;
    case LWS_CALLBACK_HTTP:
        return httpRequest(wsi, session, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_BODY:
        if (!session || !session->loginPost || session->post.size() + len > kLoginBodyLimit) return -1;
        session->post.append(static_cast<const char*>(in), len);
        return 0;
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
        return session && session->loginPost ? loginAnswer(wsi, session) : -1;
    case LWS_CALLBACK_HTTP_WRITEABLE:
        return session ? sendChunk(wsi, session) : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return 1;                  // WebSockets only with the page's protocol
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

bool pageMayConnect(lws* wsi) {
    return hasToken(wsi) && originAllowed(header(wsi, WSI_TOKEN_ORIGIN), header(wsi, WSI_TOKEN_HOST));
}

int pageReceived(Browser* browser, lws* wsi, const char* data, size_t len) {
    if (browser->incoming.size() + len > kPageMessageLimit) return -1;
    browser->incoming.append(data, len);
    if (!lws_is_final_fragment(wsi)) return 0;
    PageCommand command;
    if (parsePageCommand(browser->incoming, command)) browserCommand(browser, command);
    browser->incoming.clear();
    return 0;
}

int pageWritable(Browser* browser, lws* wsi) {
    std::string* message = relayFront(browser->relay);
    if (!message) return 0;
    const size_t length = message->size() - LWS_PRE;
    if (lws_write(wsi, reinterpret_cast<unsigned char*>(&(*message)[LWS_PRE]), length, LWS_WRITE_BINARY) < 0)
        return -1;
    browserMessageSent(browser);
    return 0;
}

int pageCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto** slot = static_cast<Browser**>(user);
    Browser* browser = slot ? *slot : nullptr;
    switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return pageMayConnect(wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
        browser = new Browser;
        browser->wsi = wsi;
        browser->relay.headroom = LWS_PRE;
        *slot = browser;
        browserJoined(browser, nowMs());
        return 0;
    case LWS_CALLBACK_RECEIVE:
        return browser ? pageReceived(browser, wsi, static_cast<const char*>(in), len) : -1;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return browser ? pageWritable(browser, wsi) : 0;
    case LWS_CALLBACK_CLOSED:
        if (browser) {
            browserLeft(browser);
            delete browser;
            *slot = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}

int rawCallback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
    return attachCallback(wsi, static_cast<int>(reason), in, len);
}

void onTick(lws_sorted_usec_list_t* sul) {
    const int64_t now = nowMs();
    scanNodes(now);
    openMissingViews();
    runInfoQueries(now);
    lws_sul_schedule(monitor.context, 0, sul, onTick, kTickUs);
}

const lws_protocols protocols[] = {
    {"http", httpCallback, sizeof(HttpSession), 0, 0, nullptr, 0},
    {"zorva-monitor", pageCallback, sizeof(Browser*), 4096, 0, nullptr, 0},
    {"zorva-attach", rawCallback, 0, 16384, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void onSignal(int) {
    stopRequested = 1;
    if (monitor.context) lws_cancel_service(monitor.context);
}

}  // namespace

bool startWebServer(const MonitorOptions& options, std::string& error) {
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info{};
    info.port = options.port;
    info.iface = options.address.empty() ? nullptr : options.address.c_str();
    info.protocols = protocols;
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    if (options.address.find(':') == std::string::npos && !options.address.empty())
        info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    info.vhost_name = "default";
    info.timeout_secs = 20;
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
