/*
 * Brings the door's shared state, screen and string table to known values and turns text into
 * screen input. The fresh set-up must come first, since it resets what the later calls build on.
 */
#include "output/output_helpers.h"

#include "door/records.h"
#include "door/state.h"
#include "door/string_table.h"
#include "output/local_screen.h"
#include "testing/screen_helpers.h"

void freshOutputDoor() {
    resetDoorState();
    freshScreen(25);
    session.screenRows = 25;
    session.lineCount = 1;
    dropFile.pageLength = 24;
    dropFile.emulation = "ANS";
    dropFile.localMode = 1;
    dropFile.statusLineOn = 0;
    session.timeLimitSeconds = 3600;   // no time warning in the middle of a prompt
    session.timeWarningGiven = 1;
    resetAnsiState();
}

void setStringEntry(int index, const std::string& text) {
    if (stringTable.blocks[0] == nullptr) allocateStringTable();
    static constexpr int firsts[4] = {1, 51, 100, 151};
    // Index 72 falls in block 1, which starts at 51, so its record is 21 places in. The index must
    // be at least 1.
    int block = index <= 50 ? 0 : index <= 99 ? 1 : index <= 150 ? 2 : 3;
    uint8_t* slot = stringTable.blocks[block] + static_cast<size_t>(index - firsts[block]) * stringRecordSize;
    putCounted(slot, stringRecordSize, 0, 255, text);
}

std::string joined(const Pieces& pieces) { return pieces.piece[0] + pieces.piece[1] + pieces.piece[2]; }

void feed(const std::string& bytes) {
    for (char c : bytes) localPutChar(static_cast<uint8_t>(c));
}
