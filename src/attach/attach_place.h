// Where a board's nodes keep their attach sockets, and whether that folder
// may be trusted: one folder per user and board, node<N>.sock in it.
#pragma once

#include <string>

struct AttachPlace {
    bool off = false;            // TOLVAR_ATTACH=off
    std::string dir;             // the folder holding node<N>.sock
    std::string base;            // the folder made above dir for the default ("" with TOLVAR_ATTACH)
    std::string board;           // TOLVAR as set, where the nodes' CONFIG files are
    bool grouped = false;        // TOLVAR_ATTACH_GROUP names a group
    unsigned gid = 0;
    unsigned uid = 0;            // this process's effective uid
    std::string error;           // why there is no usable place; empty when there is
};

// The place from TOLVAR_ATTACH (a folder, or off), TOLVAR_ATTACH_GROUP,
// XDG_RUNTIME_DIR and the board (the real path of TOLVAR).
AttachPlace attachPlace();
// The board's part of the default folder: 16 lower-case hex digits of the
// 64-bit FNV-1a hash of the board's real path.
std::string boardKey(const std::string& boardPath);
std::string nodeSocketPath(const AttachPlace& place, int node);
// The node number of a socket file name ("node12.sock": 12), 0 for another name.
int socketNodeNumber(const std::string& fileName);

// The node's side: missing folders are made (0700, or 0750 and the group's
// with a group) and then left for the next node; a folder that is not the
// user's own or is open to others is refused. False with error set when the
// folder cannot be used; for the default folder the error says how to
// choose another.
bool prepareAttachFolder(const AttachPlace& place, std::string& error);
// The viewer's side: the folder exists, is a real folder and only its owner
// can write to it, so no one else can have put a socket there.
// missing (when given) is set when the folder is not there at all, as it is
// before the board's first node.
bool checkAttachFolder(const AttachPlace& place, std::string& error, bool* missing = nullptr);
// A group by name (from /etc/group) or number.
bool lookUpGroup(const std::string& text, unsigned& gid);
