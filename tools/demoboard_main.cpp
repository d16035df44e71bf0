// zorva-demoboard: writes a complete BBS tree for one node, for the demo,
// the tests and the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo_board.h"
#include "demo_conference.h"
#include "demo_display_files.h"
#include "demo_events.h"
#include "demo_wordwrap.h"

namespace {

const char usageText[] =
    "usage: zorva-demoboard --dir D [--node N] [--users K] [--seed S]\n"
    "                       [--mode local|telnet|fossil|uart] [--bbs-files N] [--gap-file N]\n"
    "                       [--strs-records N] [--emulation ANS|ASC] [--time-left SECONDS]\n"
    "                       [--logon-time HH:MM:SS] [--sxdoor] [--capture]\n";

// A wrong command line: the usage on standard error, exit code 2.
[[noreturn]] void usage() {
    std::fputs(usageText, stderr);
    std::exit(2);
}

// Asked for: the usage on standard output, exit code 0.
[[noreturn]] void help() {
    std::fputs(usageText, stdout);
    std::exit(0);
}

long numberArgument(const char* text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) usage();
    return value;
}

DemoMode modeArgument(const std::string& text) {
    if (text == "local") return DemoMode::localNode;
    if (text == "telnet") return DemoMode::telnetNode;
    if (text == "fossil") return DemoMode::fossilNode;
    if (text == "uart") return DemoMode::uartNode;
    usage();
    return DemoMode::localNode;
}

void parseArguments(int argc, char** argv, DemoBoard& board) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (option == "--help" || option == "-h") help();
        else if (option == "--dir") board.dir = value();
        else if (option == "--node") board.node = static_cast<int>(numberArgument(value(), 1, 255));
        else if (option == "--users") board.users = static_cast<int>(numberArgument(value(), 0, 10000000));
        else if (option == "--seed") board.seed = static_cast<uint32_t>(numberArgument(value(), 0, 4294967295L));
        else if (option == "--mode") board.mode = modeArgument(value());
        else if (option == "--bbs-files") board.boardFiles = static_cast<int>(numberArgument(value(), 0, 1000));
        else if (option == "--gap-file") board.gapFile = static_cast<int>(numberArgument(value(), 0, 1000));
        else if (option == "--strs-records") board.strsRecords = static_cast<int>(numberArgument(value(), 0, 300));
        else if (option == "--emulation") board.emulation = value();
        else if (option == "--time-left") board.timeLeftSeconds = static_cast<int32_t>(numberArgument(value(), 0, 2147483647L));
        else if (option == "--logon-time") board.logonTime = value();
        else if (option == "--sxdoor") board.withSxDoor = true;
        else if (option == "--capture") board.captureOn = true;
        else usage();
    }
    if (board.dir.empty()) usage();
}

}  // namespace

int main(int argc, char** argv) {
    DemoBoard board;
    parseArguments(argc, argv, board);
    planDemoBoard(board);
    writeDemoNodeFiles(board);
    writeDemoBoardStats(board, writeDemoUsers(board));
    writeDemoStrings(board);
    writeDemoDisplayFiles(board);
    writeDemoEvents(board);
    writeDemoWordwrap(board);
    writeDemoConferences(board);
    return 0;
}
