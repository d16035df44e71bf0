// Every record's latest figure, as the latest snapshot found it: the next
// snapshot compares USERS.DAT against it, and a period's ranking takes each
// user's latest figure and hidden flag from it. Kept packed in the live
// table, a block of records per row, so reading a 100,000-user board's is
// one pass over a few megabytes instead of a row per user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_file.h"

struct LiveEntry {
    uint32_t user = 0;        // users.id; 0: the record had no user
    uint8_t hidden = 0;       // USERS.DAT's hidden flag
    uint64_t nameHash = 0;    // nameHash of the record's name
    double bytes = 0.0;       // the upload figure
};

constexpr size_t liveEntrySize = 24;
constexpr size_t liveBlockEntries = 512;

void decodeLiveEntry(const uint8_t* bytes, LiveEntry& entry);
void encodeLiveEntry(const LiveEntry& entry, uint8_t* bytes);

// A user's name as a number, to tell at a glance whether a record's name
// changed: FNV-1a, 64 bits, over the CP437 bytes. Part of the file's
// format: every history written so far holds these numbers.
uint64_t nameHash(std::string_view cp437Name);

// The records' entries, records of them (the latest snapshot's count); a
// block of another size or out of place, or one missing, is a damaged
// history, found before more memory is taken than the blocks read hold.
int readLiveFigures(History& history, size_t records, std::vector<LiveEntry>& entries);
// Writes the blocks of after that differ from before, and drops the blocks
// past after's end.
int writeLiveFigures(History& history, const std::vector<LiveEntry>& before, const std::vector<LiveEntry>& after);
