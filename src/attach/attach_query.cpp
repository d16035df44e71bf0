// Talking to running nodes from outside: the attach client, `who` and the
// web monitor all connect and read frames through these.
#include "attach/attach_query.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "attach/attach_peer.h"

namespace {

long long nowMs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool isSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A node binds its socket and listens right after, within microseconds; a
// socket that still refuses this long after a first refusal is a dead
// node's, not one between the two steps.
constexpr int refusalRecheckMs = 20;

// Takes what the socket has now; false when the node closed it.
bool readSome(int fd, FrameReader& reader) {
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            frameReaderFeed(reader, buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

struct PendingQuery {
    int fd = -1;
    FrameReader reader;
    NodeInfo node;
};

// A socket that refused once and still refuses: removed, true.
bool removeIfStillStale(const std::string& path) {
    ConnectOutcome outcome{};
    std::string error;
    const int fd = connectNodeSocket(path, outcome, error);
    if (fd >= 0) close(fd);
    return outcome == ConnectOutcome::stale && unlink(path.c_str()) == 0;
}

// Every node's socket connected and asked for its info; the sockets that
// refused are tried again after one pause for them all.
std::vector<PendingQuery> connectAll(const AttachPlace& place) {
    std::vector<PendingQuery> queries;
    std::vector<std::string> stale;
    DIR* dir = opendir(place.dir.c_str());
    if (dir == nullptr) return queries;
    while (dirent* entry = readdir(dir)) {
        const int node = socketNodeNumber(entry->d_name);
        if (node == 0) continue;
        ConnectOutcome outcome{};
        std::string error;
        const int fd = connectToNode(place, node, outcome, error);
        if (outcome == ConnectOutcome::stale) stale.push_back(nodeSocketPath(place, node));
        PendingQuery query;
        query.node.node = node;
        if (outcome == ConnectOutcome::untrusted) {
            query.node.refusal = error;
            queries.push_back(std::move(query));
        }
        if (fd < 0) continue;
        query.fd = fd;
        std::string hello;
        appendFrame(hello, frame::hello, helloPayload("query", 0, 0));
        if (!sendAll(fd, hello)) {
            close(fd);
            continue;
        }
        queries.push_back(std::move(query));
    }
    closedir(dir);
    if (!stale.empty()) {
        poll(nullptr, 0, refusalRecheckMs);
        for (const std::string& path : stale) removeIfStillStale(path);
    }
    return queries;
}

// One poll over every node still owing its info frame.
void collectAnswers(std::vector<PendingQuery>& queries, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        std::vector<pollfd> fds;
        for (const PendingQuery& q : queries)
            if (q.fd >= 0) fds.push_back(pollfd{q.fd, POLLIN, 0});
        const long long left = deadline - nowMs();
        if (fds.empty() || left <= 0) return;
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return;
        for (PendingQuery& q : queries) {
            if (q.fd < 0) continue;
            const auto it = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == q.fd; });
            if (it == fds.end() || it->revents == 0) continue;
            bool open = readSome(q.fd, q.reader);
            Frame f;
            while (frameReaderTake(q.reader, f) == FrameStatus::ready) {
                if (f.type != frame::info) continue;
                q.node.info = f.payload;
                q.node.answered = true;
                open = false;
            }
            if (!open) {
                close(q.fd);
                q.fd = -1;
            }
        }
    }
}

}  // namespace

int connectNodeSocket(const std::string& path, ConnectOutcome& outcome, std::string& error) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        outcome = ConnectOutcome::failed;
        error = path + ": path too long for a socket";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Connected without blocking: a node whose backlog is full (it stopped
    // taking viewers) is reported at once instead of holding up `who` or
    // the monitor. The descriptor blocks again once connected.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        outcome = ConnectOutcome::failed;
        error = std::strerror(errno);
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        outcome = ConnectOutcome::connected;
        return fd;
    }
    const int err = errno;
    close(fd);
    if (err == ENOENT) {
        outcome = ConnectOutcome::missing;
    } else if (err == ECONNREFUSED && isSocket(path)) {
        outcome = ConnectOutcome::stale;
    } else if (err == EAGAIN) {
        outcome = ConnectOutcome::failed;
        error = path + ": the node takes no more viewers right now (its queue of joins is full)";
    } else {
        outcome = ConnectOutcome::failed;
        error = path + ": " + std::strerror(err);
    }
    return -1;
}

bool removeStaleSocket(const std::string& path) {
    poll(nullptr, 0, refusalRecheckMs);
    return removeIfStillStale(path);
}

int connectToNode(const AttachPlace& place, int node, ConnectOutcome& outcome, std::string& error) {
    const int fd = connectNodeSocket(nodeSocketPath(place, node), outcome, error);
    if (fd < 0) return fd;
    const PeerCredentials peer = peerCredentials(fd, false);
    // The board's CONFIG is looked at only for a node run by someone else.
    const bool own = peer.known && (peer.uid == place.uid || peer.uid == 0);
    if (own || nodePeerTrusted(peer, place.uid, configOwner(place, node), node, error)) return fd;
    close(fd);
    outcome = ConnectOutcome::untrusted;
    return -1;
}

std::string helloPayload(const char* mode, int rows, int columns, const char* via) {
    std::string text = std::string(attachGreeting) + " " + std::to_string(attachProtocolVersion) + " mode=" + mode +
                       " rows=" + std::to_string(rows) + " cols=" + std::to_string(columns);
    if (via != nullptr && via[0] != 0) text += std::string(" via=") + via;
    return text;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readFrame(int fd, FrameReader& reader, Frame& out, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        const FrameStatus status = frameReaderTake(reader, out);
        if (status == FrameStatus::ready) return true;
        if (status == FrameStatus::invalid) return false;
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && !readSome(fd, reader)) {
            // What came before the close is still read out.
            return frameReaderTake(reader, out) == FrameStatus::ready;
        }
    }
}

std::vector<NodeInfo> queryNodes(const AttachPlace& place, int timeoutMs) {
    std::vector<PendingQuery> queries = connectAll(place);
    collectAnswers(queries, timeoutMs);
    std::vector<NodeInfo> nodes;
    for (PendingQuery& q : queries) {
        if (q.fd >= 0) close(q.fd);
        nodes.push_back(std::move(q.node));
    }
    std::sort(nodes.begin(), nodes.end(), [](const NodeInfo& a, const NodeInfo& b) { return a.node < b.node; });
    return nodes;
}

std::string nodeInfoField(const NodeInfo& node, const char* key) {
    return frameField(node.info, key, '\n');
}
