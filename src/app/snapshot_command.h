// zorvatop snapshot <node> [--date YYYY-MM-DD]: the day's upload figure of
// every user of the board into its upload history, the BBS's nightly
// event. Reads CONFIG.<node> and USERS.DAT as zorvatop bulletin does;
// writes the history and nothing else.
#pragma once

// argv[0] is the command word. Result: the exit code (0, a DOS error number
// of USERS.DAT or the history, 1 for a refused node or home, 2 for a wrong
// command line or a day the history cannot take).
int runSnapshotCommand(int argc, char** argv);
const char* snapshotSynopsis();
