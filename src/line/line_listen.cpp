// listen:<addr>:<port>: the door accepts one TCP caller when the link
// opens, and waits for it in the door's one wait, which a SIGINT or SIGTERM
// still ends.
#include "line/line_backings.h"

#include <cerrno>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/idle.h"
#include "host/process.h"

namespace {

// The listening address: a numeric IPv4 or IPv6 address, "localhost", or
// "*" for every interface. Names are not looked up, so the door needs no
// resolver at run time (it is linked statically).
bool listenAddress(const std::string& text, uint16_t port, sockaddr_storage& addr, socklen_t& size) {
    addr = sockaddr_storage{};
    const std::string host = text == "localhost" ? "127.0.0.1" : text;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    if (host == "*" || host.empty()) {
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        std::string bare = host;
        if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
            bare = bare.substr(1, bare.size() - 2);
        if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) != 1) return false;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
        return true;
    }
    v4->sin_port = htons(port);
    size = sizeof(sockaddr_in);
    return true;
}

}  // namespace

Line* openListen(const LineSpec& spec, std::string& problem) {
    std::string where = spec.address + ":" + std::to_string(spec.port);
    sockaddr_storage addr{};
    socklen_t addrSize = 0;
    if (!listenAddress(spec.address, spec.port, addr, addrSize)) {
        problem = "Cannot listen on " + where + ": not a numeric address";
        return nullptr;
    }
    int listener = -1;
    int err = 0;
    int s = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        err = errno;
    } else {
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), addrSize) == 0 && listen(s, 1) == 0) {
            listener = s;
        } else {
            err = errno;
            close(s);
        }
    }
    if (listener < 0) {
        problem = "Cannot listen on " + where + ": " + errnoText(err);
        return nullptr;
    }
    // The sysop sees why the door waits; a SIGTERM or SIGINT still ends it.
    // The wait is the door's one idle wait, so the console and attached
    // viewers stay current; the sysop's keys wait for the caller.
    showLineNotice("Waiting for a caller on " + where + "\r\n");
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    watchDescriptor(listener);
    int caller = -1;
    while (caller < 0) {
        idleWaitWithoutKeys();
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller >= 0) noteIdleProgress();
        if (caller < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    err = errno;
    unwatchDescriptor(listener);
    close(listener);
    if (caller < 0) {
        problem = "No caller on " + where + ": " + errnoText(err);
        return nullptr;
    }
    int one = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return new DescriptorLine(caller, caller, true);
}
