// The node's attach socket: every running node listens for viewers, shows
// each the whole local screen on joining and then the same updates the tty
// console draws (rendered at the viewer's own terminal size), and takes the
// keys of viewers in control through the tty console's key decoder. The
// sockets join the door's one idle wait; nothing here blocks.
#pragma once

#include <string>
#include <vector>

#include "attach/attach_place.h"

// The door binary allows attach (tests that run the door in process do not).
void allowAttach(bool allowed);
// Starts listening for node's viewers unless attach is off or not allowed. A
// folder or socket that cannot be used leaves the node running without
// attach; the reason goes to standard error when the console is headless.
void openAttach(int node);
bool attachOpen();
// The key=value lines a viewer's info frame starts with (caller, line, time
// on and left, what the node is doing); the node and viewer count are added.
using AttachInfoSource = std::string (*)();
void setAttachInfoSource(AttachInfoSource source);
// How the session ended, for the viewers' end frame.
void noteAttachEnding(const std::string& how);
// The last picture and the end frame to every viewer (briefly waited for),
// then the socket is closed and removed.
void closeAttach(int exitCode);
// Viewers that have joined (watching or in control).
int attachViewerCount();
// How long a connection may take to say hello before it is closed (10
// seconds; tests shorten it).
void setAttachHelloTimeoutMs(int ms);

// Who may connect: the node's own user, root, or a member of the attach group.
struct PeerCredentials {
    bool known = false;             // the kernel said who the peer is
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;   // supplementary groups
};
bool peerMayAttach(const PeerCredentials& peer, unsigned ownUid, const AttachPlace& place);
