// The node's attach socket: every running node listens for viewers, shows
// each the whole local screen on joining and then the same updates the tty
// console draws (rendered at the viewer's own terminal size), and takes the
// keys of viewers in control through the tty console's key decoder. The
// sockets join the door's one idle wait; nothing here blocks.
#pragma once

#include <string>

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
// Where the node's log lines about viewers go (a join and a leave each, with
// the user, read-only or control, and the program it came through); lines
// from before a sink is set are held and handed to it then.
using AttachLogSink = void (*)(const std::string& line);
void setAttachLogSink(AttachLogSink sink);
// How the session ended, for the viewers' end frame.
void noteAttachEnding(const std::string& how);
// The last picture and the end frame to every viewer (briefly waited for),
// then the socket is closed and removed.
void closeAttach(int exitCode);
// Viewers that have joined (watching or in control).
int attachViewerCount();
// How long a connection may take to say hello (10 seconds), and how long a
// viewer may hold a frame unfinished (5 seconds), before it is closed; on
// the host clock, so tests move them with the fake one.
void setAttachHelloTimeoutMs(int ms);
void setAttachStallTimeoutMs(int ms);
// Without a poll to say a viewer is knocking, joins are looked for at most
// every 20 ms (tests that service the node by hand look every time).
void setAttachJoinPacingMs(int ms);
