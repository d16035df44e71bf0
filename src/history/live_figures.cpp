/*
 * Packs the per-record figures into numbered blocks of the live table and unpacks them again. An
 * entry's place in the vector is its record number, so block b starts at entry b *
 * liveBlockEntries. Reading takes the rows in block order and holds each one against the record
 * count before decoding it. Writing compares the old entries with the new block by block, stores
 * the blocks that differ and deletes those past the new end. Both directions use one set of field
 * positions, so what is written reads back the same.
 */
#include "history/live_figures.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "history/statement.h"
#include "host/dos_files.h"
#include "util/fnv_hash.h"

namespace {

// The entry's layout: little-endian, whatever the host.
struct LiveField {
    size_t offset;
    // At most 8, since a field passes through a uint64_t.
    size_t width;
};
constexpr LiveField userField{0, 4};
constexpr LiveField hiddenField{4, 1};
// Starts at 8, so bytes 5 to 7 of an entry belong to no field.
constexpr LiveField hashField{8, 8};
constexpr LiveField bytesField{16, 8};
static_assert(bytesField.offset + bytesField.width == liveEntrySize);

// A little-endian host copies the field's bytes as they stand (a whole
// board's entries are read and written each snapshot); any other swaps.
uint64_t getLittle(const uint8_t* bytes, LiveField field) {
    // Zero first, because the copy fills only the field's width: a 4-byte field leaves the upper
    // four bytes as they are here.
    uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes + field.offset, field.width);
    } else {
        // Goes from the last byte down, as the last one weighs most: 01 02 00 00 gives 0x0201, or
        // 513.
        for (size_t i = field.width; i > 0; --i) value = value << 8 | bytes[field.offset + i - 1];
    }
    return value;
}

void putLittle(uint8_t* bytes, LiveField field, uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes + field.offset, &value, field.width);
    } else {
        for (size_t i = 0; i < field.width; ++i) bytes[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

size_t blockCount(size_t records) {
    // Rounds up: 0 records need 0 blocks, 512 need 1 and 513 need 2.
    return (records + liveBlockEntries - 1) / liveBlockEntries;
}

size_t entriesOf(const std::vector<LiveEntry>& entries, size_t block) {
    const size_t first = block * liveBlockEntries;
    // The test keeps the unsigned subtraction from wrapping for a block past the end. Of 1000
    // entries, block 0 has 512, block 1 has 488 and block 2 none.
    return first >= entries.size() ? 0 : std::min(liveBlockEntries, entries.size() - first);
}

std::string encodedBlock(const std::vector<LiveEntry>& entries, size_t block) {
    const size_t first = block * liveBlockEntries;
    const size_t count = entriesOf(entries, block);
    // A last block is stored short, not padded: 488 entries take 11712 bytes, and the reader
    // expects exactly that size.
    std::string bytes(count * liveEntrySize, '\0');
    for (size_t i = 0; i < count; ++i)
        encodeLiveEntry(entries[first + i], reinterpret_cast<uint8_t*>(bytes.data()) + i * liveEntrySize);
    return bytes;
}

// The block holds the same entries, as many of them, in both.
bool sameBlock(const std::vector<LiveEntry>& a, const std::vector<LiveEntry>& b, size_t block) {
    // Unequal counts settle it, and equal ones keep the index below inside both vectors.
    if (entriesOf(a, block) != entriesOf(b, block)) return false;
    const size_t first = block * liveBlockEntries;
    const size_t end = first + entriesOf(b, block);
    for (size_t i = first; i < end; ++i) {
        const LiveEntry& x = a[i];
        const LiveEntry& y = b[i];
        // Figures are compared by their bits, so a NaN equals itself and two blocks count as the
        // same just when their encoded bytes would be.
        if (x.user != y.user || x.hidden != y.hidden || x.nameHash != y.nameHash ||
            std::bit_cast<uint64_t>(x.bytes) != std::bit_cast<uint64_t>(y.bytes))
            return false;
    }
    return true;
}

}  // namespace

void decodeLiveEntry(const uint8_t* bytes, LiveEntry& entry) {
    entry.user = static_cast<uint32_t>(getLittle(bytes, userField));
    entry.hidden = static_cast<uint8_t>(getLittle(bytes, hiddenField));
    entry.nameHash = getLittle(bytes, hashField);
    entry.bytes = std::bit_cast<double>(getLittle(bytes, bytesField));
}

void encodeLiveEntry(const LiveEntry& entry, uint8_t* bytes) {
    // Clears the bytes no field covers, so equal entries always encode alike.
    std::memset(bytes, 0, liveEntrySize);
    putLittle(bytes, userField, entry.user);
    putLittle(bytes, hiddenField, entry.hidden);
    putLittle(bytes, hashField, entry.nameHash);
    putLittle(bytes, bytesField, std::bit_cast<uint64_t>(entry.bytes));
}

uint64_t nameHash(std::string_view cp437Name) {
    return fnv1a64(cp437Name);
}

int readLiveFigures(History& history, size_t records, std::vector<LiveEntry>& entries) {
    // The entries grow with the blocks read: a count in a damaged file
    // never takes more memory than the file's own blocks hold.
    entries.clear();
    entries.reserve(std::min<size_t>(records, size_t{1} << 20));
    Statement blocks;
    if (const int error = prepare(history, blocks, "SELECT block, entries FROM live ORDER BY block")) return error;
    // The number the next row must carry. It also counts the blocks accepted so far.
    size_t expected = 0;
    for (;;) {
        bool row = false;
        if (const int error = step(history, blocks, row)) return error;
        if (!row) break;
        const auto block = static_cast<size_t>(sqlite3_column_int64(blocks.stmt, 0));
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(blocks.stmt, 1));
        const auto size = static_cast<size_t>(sqlite3_column_bytes(blocks.stmt, 1));
        const size_t first = block * liveBlockEntries;
        // A gap, or a block starting at or past the record count, gives 0 and is refused below.
        // With 1000 records, block 1 must hold 488 entries, and a block 2 would start at 1024 and
        // fail.
        const size_t count = block == expected && first < records ? std::min(liveBlockEntries, records - first) : 0;
        if (count == 0 || size != count * liveEntrySize)
            return historyFail(history, dosInvalidData, "damaged (live block " + std::to_string(block) + ")");
        entries.resize(first + count);
        for (size_t i = 0; i < count; ++i) decodeLiveEntry(bytes + i * liveEntrySize, entries[first + i]);
        ++expected;
    }
    // Rows that simply stop early pass every check in the loop and are caught only here.
    if (expected != blockCount(records)) return historyFail(history, dosInvalidData, "damaged (live blocks missing)");
    return 0;
}

int writeLiveFigures(History& history, const std::vector<LiveEntry>& before, const std::vector<LiveEntry>& after) {
    Statement put;
    if (const int error = prepare(history, put, "INSERT OR REPLACE INTO live (block, entries) VALUES (?, ?)"))
        return error;
    for (size_t block = 0; block < blockCount(after.size()); ++block) {
        // Skipping is right only while before holds what the table holds now, so the caller passes
        // the entries as it read them.
        if (sameBlock(before, after, block)) continue;
        sqlite3_bind_int64(put.stmt, 1, static_cast<sqlite3_int64>(block));
        bindBlob(put, 2, encodedBlock(after, block));
        if (const int error = run(history, put)) return error;
    }
    // When 1000 records shrink to 500, block 0 is rewritten because its count changed, and block 1
    // goes here. Left in place, it would make the next reading fail.
    Statement drop;
    if (const int error = prepare(history, drop, "DELETE FROM live WHERE block >= ?")) return error;
    sqlite3_bind_int64(drop.stmt, 1, static_cast<sqlite3_int64>(blockCount(after.size())));
    return run(history, drop);
}
