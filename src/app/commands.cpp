/*
 * Maps the first command-line word to the function that runs it and prints the help from the same
 * table, so a new row gives both the command and its help text. findCommand looks the row up and
 * runs nothing; null means the first word is no command, as with `zorvatop 5`.
 */
#include "app/commands.h"

#include "app/attach_commands.h"

#include <cstdio>
#include <cstring>

#include "app/bulletin_command.h"
#include "app/snapshot_command.h"

#ifndef ZORVA_VERSION
// Used when the build defines no version, so --version still prints a line.
#define ZORVA_VERSION "unknown"
#endif

namespace {

// Declared ahead because commandTable points to it while its body walks commandTable.
int printHelp(int, char**);
int printVersion(int, char**) {
    std::printf("zorvatop %s\n", ZORVA_VERSION);
    return 0;
}

// One row per command; the help lists them in this order.
const Command commandTable[] = {
    {"--help", printHelp, "zorvatop --help | -h            this text"},
    {"-h", printHelp, nullptr},
    {"--version", printVersion, "zorvatop --version              the version"},
    {"attach", runAttachCommand, "zorvatop attach [--read-only] <node>   the node's local screen and sysop keys here"},
    {"who", runWhoCommand, "zorvatop who [--json]           the board's running nodes"},
    {"bulletin", runBulletinCommand,
     "zorvatop bulletin <node> [--format ans|utf8|txt|json|html] [--since DATE|Nd] [--output FILE]\n"
     "                                  the bulletin without a caller (bulletin --help)"},
    {"snapshot", runSnapshotCommand,
     "zorvatop snapshot <node> [--date YYYY-MM-DD]\n"
     "                                  the day's uploads in the board's history (snapshot --help)"},
};

const char helpHead[] =
    "usage: zorvatop <node> [QUICK]\n"
    "  Runs the top-uploaders door for the caller on node <node> (1-225, or $hex).\n"
    "  QUICK skips loading the prompt texts.\n"
    "\n"
    "commands:\n";

const char helpEnvironment[] =
    "\n"
    "environment:\n"
    "  TOLVAR             the BBS home directory, holding CONFIG.<node> (required)\n"
    "  TOLVAR_DRIVE_<X>   the host directory that DOS drive X: stands for\n"
    "  TOLVAR_COM<n>      where COM port n leads: stdio, fd:N, listen:ADDR:PORT or\n"
    "                     tty:DEVICE, each optionally followed by +telnet and/or\n"
    "                     +utf8 or +cp437 (else the charset is found by a probe)\n"
    "  TOLVAR_CONSOLE     the sysop's console: tty or none (default: tty when\n"
    "                     /dev/tty opens and is not the caller's line)\n"
    "  TOLVAR_ATTACH      the folder of the nodes' attach sockets, or off\n"
    "  TOLVAR_ATTACH_GROUP  a group whose members may attach too\n"
    "  TOLVAR_HISTORY     the board's upload history (default: ZORVATOP.DB in the\n"
    "                     data directory)\n"
    "  TOLVAR_BULLETIN_SINCE  a date (YYYY-MM-DD) or a number of days (30d): the\n"
    "                     door's bulletin ranks the uploads since then\n";

int printHelp(int, char**) {
    std::fputs(helpHead, stdout);
    // A row without usage text, such as `-h`, works as a command but gets no help line. The
    // two-space indent reaches just the first line of a text, so texts of two lines carry their
    // own indent after the break.
    for (const Command& command : commandTable)
        if (command.usage) std::printf("  %s\n", command.usage);
    std::fputs(helpEnvironment, stdout);
    return 0;
}

}  // namespace

const Command* findCommand(int argc, char** argv) {
    // argv[1] is null when no word was given, and strcmp must not get it.
    if (argc < 2) return nullptr;
    // Whole words are compared, case included, and in first place alone: `zorvatop 5 --help` finds
    // nothing. The pointer leads into a static table, so it stays valid for the whole run.
    for (const Command& command : commandTable)
        if (std::strcmp(argv[1], command.name) == 0) return &command;
    return nullptr;
}
