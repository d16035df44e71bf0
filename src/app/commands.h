// The door's command line: a node number runs the door for one caller; a
// command word runs one of the sysop's tools of the same binary instead.
#pragma once

struct Command {
    const char* name;                         // as typed: "--help", "bulletin"
    int (*run)(int argc, char** argv);        // argv[0] is the command word
    const char* usage;                        // its line in the help
};

// The command named by argv[1], or null when argv[1] is no command word
// (the door's own command line: a node number).
const Command* findCommand(int argc, char** argv);
