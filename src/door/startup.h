#pragma once
#include <string>
// Start-up's steps that belong to the floors above the door, run once the
// line is open: capture opened when the drop file asks for it (a file that
// will not open ends the run naming it), then the status rows drawn. The
// session installs it (installSessionHooks), as the door and every test
// binary do.
extern void (*openSessionHook)();
// Arguments as the BBS gave them (argv[1], argv[2]; missing ones empty).
void doorStartup(int argc, const char* const* argv);
// The session record's starting values (from the configuration and the drop
// file already loaded); a node without a port becomes a local session.
void setSessionStart();
