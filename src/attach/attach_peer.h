// Who is at the other end of an attach socket. A node lets in its own user,
// root and, with an attach group, the group's members. A viewer talks only
// to a node run by itself, by root or by the owner of the board's
// CONFIG.<node> (the BBS's user), so a socket someone else put up in a
// shared folder never gets the sysop's keys.
#pragma once

#include <string>
#include <vector>

#include "attach/attach_place.h"

struct PeerCredentials {
    bool known = false;             // the kernel said who the peer is
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;   // supplementary groups (asked for only with a group)
};

// SO_PEERCRED, and SO_PEERGROUPS when withGroups.
PeerCredentials peerCredentials(int fd, bool withGroups);
// The node's side: whether this peer may attach.
bool peerMayAttach(const PeerCredentials& peer, unsigned ownUid, const AttachPlace& place);
// The viewer's side: whether the process serving the socket may be trusted
// with keys; configOwner is -1 when the board's CONFIG.<node> was not found.
// error says whom it found when not.
bool nodePeerTrusted(const PeerCredentials& peer, unsigned ownUid, long configOwner, int node,
                     std::string& error);
// The owner of the board's CONFIG.<node> (as the door finds it from TOLVAR),
// -1 when there is none.
long configOwner(const AttachPlace& place, int node);

// "name (uid N)", or "uid N" for a uid /etc/passwd does not name.
std::string userLabel(unsigned uid);
