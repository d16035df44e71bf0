// A throw-away BBS tree for tests: a temporary directory with the node's
// CONFIG, TOLDOOR, USERS.DAT, BBS<n>.DAT and STRS files written from plain
// structs through the door's own record tables.
//
//   BoardFixture board;                  // paths planned, nothing written
//   board.users.push_back({"ALICE", 1000.0, 0});
//   board.writeAll();                    // every file of the node
//   board.useAsTolvar();                 // TOLVAR points at board.root
//   // ... then doorStartup / runReport / the binary with board.root
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/records.h"
#include "door/state.h"

struct BoardFixture {
    std::string root;         // the BBS home (TOLVAR), absolute host path
    std::string systemDir;    // root/SYSTEM
    std::string dataDir;      // root/DATA
    std::string logDir;       // root/LOG
    std::string confDir;      // root/CONF
    std::string textDir;      // root/TEXT
    int node = 1;

    // What writeAll writes. config's directory fields start as the
    // directories above; drop starts as a local ANSI caller on node 1 with
    // an hour left from a logon at 00:00:00 (the fake clock's start; a test
    // that runs the binary sets drop.logonTime = clockText()). Changing
    // node after construction: set drop.dropNodeNumber too.
    DoorConfig config;
    DropFile drop;
    std::vector<UserRecordFields> users;
    std::vector<BoardStatsFields> boardStats;   // [0] is BBS1.DAT
    // STRS entries, [k] is entry k (1 to 200); [0] unused.
    std::array<std::string, 201> strings{};
    int stringRecords = 200;

    BoardFixture();
    ~BoardFixture();   // removes the tree
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    void writeConfig() const;                     // root/CONFIG.<node>
    void writeDropFile() const;                   // dataDir/TOLDOOR.<node>
    void writeSxDoor(const DropFile& sx) const;   // dataDir/SXDOOR.<node>
    void writeUsers() const;                      // dataDir/USERS.DAT
    void writeBoardStats() const;                 // dataDir/BBS1.DAT ...
    void writeBoardStatsFile(int n, const BoardStatsFields& stats) const;
    void writeStrings() const;                    // systemDir/STRS<language>.<node>
    void writeAll() const;
    // Plans a remote caller on COM1 through the FOSSIL driver at 38400 bps,
    // logged on at logonTime with timeLeft seconds (nothing is written yet).
    void planFossilCaller(const std::string& logonTime, int32_t timeLeft);

    // Sets TOLVAR to root (and returns root).
    std::string useAsTolvar() const;

    // root + "/" + relative.
    std::string path(const std::string& relative) const;
    // Writes raw bytes or text to root/relative (creating directories).
    void writeFile(const std::string& relative, const std::string& bytes) const;
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
};

// The bytes of one encoded record, for tests that write files by hand.
std::string encodedConfig(const DoorConfig& config);
std::string encodedDropFile(const DropFile& drop);
std::string encodedUser(const UserRecordFields& user);
std::string encodedBoardStats(const BoardStatsFields& stats);
