#include "door/string_table.h"

#include <cstring>

#include "door/records.h"
#include "door/shutdown.h"
#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/node.h"
#include "util/numbers.h"

namespace {

constexpr int entryCount = 200;
constexpr int requiredEntries = 150;
constexpr char outOfRangeText[] = "STRINGBASE ERROR! INDEX OUT OF RANGE!";

struct BlockSpan {
    int first;   // first entry held
    int last;    // last entry held
};
// Four blocks so that none passes 64 KB, as the BBS lays them out.
constexpr BlockSpan blockSpans[4] = {{1, 50}, {51, 99}, {100, 150}, {151, 200}};

constexpr size_t maxBlockEntries = 51;
static_assert(maxBlockEntries == blockSpans[2].last - blockSpans[2].first + 1);

size_t blockBytes(const BlockSpan& span) {
    return static_cast<size_t>(span.last - span.first + 1) * stringRecordSize;
}

// The 256-byte slot of an entry, or nullptr when its block is not there.
uint8_t* entrySlot(int index) {
    for (int b = 0; b < 4; ++b) {
        const BlockSpan& span = blockSpans[b];
        if (index >= span.first && index <= span.last) {
            uint8_t* block = stringTable.blocks[b];
            return block ? block + static_cast<size_t>(index - span.first) * stringRecordSize : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

void allocateStringTable() {
    releaseStringTable();
    for (int b = 0; b < 4; ++b) {
        stringTable.blocks[b] = static_cast<uint8_t*>(allocBlock(blockBytes(blockSpans[b])));
    }
}

void releaseStringTable() {
    for (auto*& block : stringTable.blocks) {
        freeBlock(block);
        block = nullptr;
    }
}

std::string stringTableFileName() {
    return doorConfig.systemPath + "\\" +
           nodeFileName("STRS" + intToText(dropFile.language, 0) + ".", startup.nodeNumber);
}

int loadStringTable() {
    const std::string path = stringTableFileName();
    RecordFile file;
    int error = recordOpen(file, path, stringRecordSize, OpenFor::read);
    if (error != dosOk) return error;
    if (stringTable.blocks[0] == nullptr) allocateStringTable();
    // One read per block: a few system calls at start-up instead of one per
    // entry. The block is read into a copy first, so that entries the file
    // does not hold whole keep what they held.
    int result = 0;
    uint8_t records[maxBlockEntries * stringRecordSize];
    for (const BlockSpan& span : blockSpans) {
        const size_t wanted = static_cast<size_t>(span.last - span.first + 1);
        size_t count = 0;
        error = recordReadMany(file, records, wanted, count);
        if (count > 0) std::memcpy(entrySlot(span.first), records, count * stringRecordSize);
        if (error == dosOk && count == wanted) continue;
        // The first entry missing: a required one ends the door with the
        // read's error (100 past the end), an optional one ends the load.
        if (span.first + static_cast<int>(count) <= requiredEntries) {
            recordClose(file);
            failOnFile(error != dosOk ? error : dosReadPastEnd, path);
        }
        result = 1;
        break;
    }
    recordClose(file);
    return result;
}

std::string stringEntry(int index) {
    if (index < 1 || index > entryCount) return outOfRangeText;
    const uint8_t* slot = entrySlot(index);
    if (slot == nullptr) return std::string();
    return getCounted(slot, stringRecordSize, 0, 255);
}
