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
    "                       [--logon-time HH:MM:SS] [--sxdoor] [--capture]\n"
    "       zorva-demoboard --help | -h | --version\n";

// Where a generated remote node's COM1 leads in the line printed to run it:
// a telnet caller on this machine, whose charset the door finds.
const char demoCallerLine[] = "listen:127.0.0.1:2323";
const char demoCallerCommand[] = "telnet 127.0.0.1 2323";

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

// As the other programs print theirs.
[[noreturn]] void version() {
    std::printf("zorva-demoboard %s\n", ZORVA_VERSION);
    std::exit(0);
}

// The text as one word of a shell command line: as it is when it holds
// nothing a shell reads, else in single quotes.
std::string shellWord(const std::string& text) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%=";
    if (!text.empty() && text.find_first_not_of(plain) == std::string::npos) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What to run next: the door on the node just written, with a telnet
// caller when the node has a serial port.
void printNextStep(const DemoBoard& board) {
    const bool remote = board.mode != DemoMode::localNode;
    std::string command = "TOLVAR=" + shellWord(board.dir);
    if (remote) command += std::string(" TOLVAR_COM1=") + demoCallerLine;
    command += " zorvatop " + std::to_string(board.node);
    std::printf("zorva-demoboard: wrote node %d's board in %s; run the door on it with:\n  %s\n", board.node,
                board.dir.c_str(), command.c_str());
    if (remote) std::printf("then call it from another terminal: %s\n", demoCallerCommand);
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
        else if (option == "--version") version();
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
    printNextStep(board);
    return 0;
}
