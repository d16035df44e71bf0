// zorvatop bulletin <node> [--format F] [--output FILE]: the node's
// top-uploaders bulletin written without a caller, for the BBS's bulletin
// menu, a web page or a script. Reads CONFIG.<node>, USERS.DAT and the
// totals files; writes nothing of the board.
#pragma once

// argv[0] is the command word. Result: the exit code (0, a DOS error number
// of a board file or the output, 1 for a refused node or home, 2 for a
// wrong command line, 100 for a short CONFIG).
int runBulletinCommand(int argc, char** argv);
// The command's synopsis line.
const char* bulletinSynopsis();
