// STRS<language>.<node>: the prompt texts in the BBS's 256-byte records.
#include <string>
#include <vector>

#include "demo_board.h"
#include "door/records.h"

// Numbers without a text of their own get a filler that names them, such as "Prompt 5", so a
// wrongly chosen entry can be recognised.
std::string demoStringEntry(int k) {
    switch (k) {
        case 10: return "@X0E sysop typing colour";
        case 11: return "@X0B caller typing colour";
        case 71: return "@X0EPress any key to continue...@X07";
        case 72: return "@X0BMore? (Y)es, (N)o, (NS) non-stop@X07";
        case 73: return "@X0FView a local file";
        case 74: return "@X07Returning to the caller";
        case 200: return "@X0CYour time is almost up!@X07";
        default: return "Prompt " + std::to_string(k);
    }
}

void writeDemoStrings(const DemoBoard& board) {
    // The count must not be negative, or the cast turns it into a huge size.
    const size_t count = static_cast<size_t>(board.strsRecords);
    std::vector<uint8_t> records(count * stringRecordSize);
    for (size_t k = 1; k <= count; ++k) {
        // Entries count from 1 but offsets from 0, so entry 71 starts after 70 records, at byte
        // 17920.
        putCounted(records.data() + (k - 1) * stringRecordSize, stringRecordSize, 0, 255,
                   demoStringEntry(static_cast<int>(k)));
    }
    const std::string name = "/STRS" + std::to_string(board.drop.language) + "." + std::to_string(board.node);
    writeDemoRecordFile(board.systemDir + name, stringRecordSize, records.data(), count);
}
