// The demo-board generator's shared description of the tree it writes.
// Each kind of file has its own writer (demo_<thing>.cpp) that main calls
// in turn; all of them write binary records through door/records.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/records.h"
#include "door/state.h"

enum class DemoMode { localNode, telnetNode, fossilNode, uartNode };

// A small deterministic generator, so a seed always gives the same board.
struct DemoRandom {
    uint64_t state = 0;
    uint64_t next();
    // 0 to bound - 1 (bound > 0).
    uint32_t below(uint32_t bound);
};

struct DemoBoard {
    std::string dir;          // the BBS home (TOLVAR), absolute host path
    int node = 1;
    int users = 200;
    uint32_t seed = 1;
    DemoMode mode = DemoMode::localNode;
    int boardFiles = 2;       // BBS1.DAT to BBS<n>.DAT
    int gapFile = 0;          // a BBS<n>.DAT written after a gap (0 = none)
    int strsRecords = 200;    // records in STRS<language>.<node>
    bool withSxDoor = false;
    bool captureOn = false;
    std::string emulation = "ANS";
    int32_t timeLeftSeconds = 3600;
    std::string logonTime;    // HH:MM:SS; empty: the time of generation
    // Directories inside dir, absolute host paths.
    std::string systemDir, dataDir, logDir, confDir, textDir;
    DoorConfig config;        // as written to CONFIG.<node>
    DropFile drop;            // as written to TOLDOOR.<node>
};

// The directory layout, the configuration and the caller (fills board).
void planDemoBoard(DemoBoard& board);
// CONFIG.<node>, TOLDOOR.<node> (and SXDOOR.<node> when asked).
void writeDemoNodeFiles(const DemoBoard& board);
// USERS.DAT with board.users users; gives back the totals of BBS1.DAT
// onward, the sums over the users each file counts.
std::vector<BoardStatsFields> writeDemoUsers(const DemoBoard& board);
// BBS1.DAT onward from those totals (and the gap file when asked).
void writeDemoBoardStats(const DemoBoard& board, const std::vector<BoardStatsFields>& totals);
// STRS<language>.<node>.
void writeDemoStrings(const DemoBoard& board);

// Ends the generator with a message naming the file and the DOS error.
[[noreturn]] void demoFail(const std::string& hostPath, int error);
// Makes a folder and those above it; one that cannot be made ends the
// generator with a line that names it and exit code 1.
void makeDemoFolder(const std::string& hostPath);
// Writes one whole-record file; exits with a message on failure.
void writeDemoRecordFile(const std::string& hostPath, size_t recordSize, const uint8_t* records, size_t count);
// Writes a DOS text file, each line ended by CR LF; exits with a message on
// failure.
void writeDemoTextFile(const std::string& hostPath, const std::vector<std::string>& lines);
// The text of STRS entry k (1 to 200) on the demo board.
std::string demoStringEntry(int k);
