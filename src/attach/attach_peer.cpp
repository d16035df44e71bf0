// The credentials of attach peers: what the kernel says about the other end
// of a socket, and the rules each side applies to it.
#include "attach/attach_peer.h"

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>

#include "host/accounts.h"
#include "host/dos_files.h"
#include "util/node.h"

namespace {

// Bounds the stack buffer for supplementary groups. A peer in more groups than this makes the
// kernel call fail, which leaves the list empty.
constexpr size_t maxPeerGroups = 256;

// A login name, empty when the uid has no entry.
std::string userName(unsigned uid) {
    std::string name;
    findAccountEntry("/etc/passwd", [&](const std::string& entry, unsigned long id) {
        if (id != uid) return false;
        name = entry;
        return true;
    });
    return name;
}

}  // namespace

PeerCredentials peerCredentials(int fd, bool withGroups) {
    PeerCredentials peer;
    ucred cred {};
    socklen_t size = sizeof cred;
    // If the first kernel call fails, uid keeps this value instead of the struct's default 0,
    // which would read as root.
    peer.uid = static_cast<unsigned>(-1);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
        peer.known = true;
        peer.uid = cred.uid;
        peer.gid = cred.gid;
    }
#ifdef SO_PEERGROUPS
    if (withGroups) {
        gid_t groups[maxPeerGroups];
        socklen_t bytes = sizeof groups;
        // bytes goes in as the buffer's size and comes back as the length filled: 12 bytes with a
        // 4-byte gid_t means 3 groups.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &bytes) == 0)
            for (socklen_t i = 0; i < bytes / sizeof(gid_t); ++i) peer.groups.push_back(groups[i]);
    }
#else
    (void)withGroups;
#endif
    return peer;
}

bool peerMayAttach(const PeerCredentials& peer, unsigned ownUid, const AttachPlace& place) {
    // A peer the kernel could not name is nobody's: never let in by default.
    if (!peer.known) return false;
    if (peer.uid == ownUid || peer.uid == 0) return true;
    // place.gid means something only after a successful group lookup, so it is not compared
    // without one.
    if (!place.grouped) return false;
    // The primary gid is compared by itself because the supplementary list need not contain it.
    return peer.gid == place.gid || std::find(peer.groups.begin(), peer.groups.end(), place.gid) != peer.groups.end();
}

bool nodePeerTrusted(const PeerCredentials& peer, unsigned ownUid, long configOwner, int node,
                     std::string& error) {
    // The sign test comes before the cast so that -1, for no CONFIG found, is not turned into a
    // huge unsigned number and compared as a uid.
    if (peer.known && (peer.uid == ownUid || peer.uid == 0 ||
                       (configOwner >= 0 && peer.uid == static_cast<unsigned long>(configOwner))))
        return true;
    const std::string nodeText = std::to_string(node);
    const std::string found = peer.known ? userLabel(peer.uid) : "a process the kernel does not name";
    error = "node " + nodeText + "'s socket is served by " + found + ", not by you, root or the owner of CONFIG." +
            nodeText + (configOwner >= 0 ? " (" + userLabel(static_cast<unsigned>(configOwner)) + ")" : "") +
            ": not connecting (someone else may have put it there)";
    return false;
}

// Returns long so that -1 can stand apart from an owner's uid; an unset board and a failed stat
// both give it. stat follows symbolic links, so the owner is that of the target.
long configOwner(const AttachPlace& place, int node) {
    if (place.board.empty()) return -1;
    const std::string path = hostPath(place.board + "\\" + nodeFileName("CONFIG.", node));
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_uid);
}

std::string userLabel(unsigned uid) {
    const std::string name = userName(uid);
    const std::string number = "uid " + std::to_string(uid);
    // With uid 1000 this gives "sysop (uid 1000)" if the account is named sysop, else "uid 1000".
    return name.empty() ? number : name + " (" + number + ")";
}
