// The loaders of the BBS's binary files, fed any bytes of any length: the
// first input byte picks the file, the rest is its content. A loader may end
// the process (a short record is exit 100); it must never read past its
// record or leave the door in a state that crashes the next step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config.h"
#include "door/drop_file.h"
#include "door/state.h"
#include "door/string_table.h"
#include "fuzz_support.h"

namespace {

void loadAndUseStrings() {
    if (loadStringTable() != 0 && stringTable.blocks[0] == nullptr) return;
    for (int index = -1; index <= 202; ++index) (void)stringEntry(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Selector in = splitSelector(data, size);
    resetFuzzDoor();
    clearFuzzTree();
    switch (in.choice % 4) {
    case 0:
        writeFuzzFile("CONFIG.1", in.data, in.size);
        runToEnd([] { (void)loadConfig(); });
        break;
    case 1:
        writeFuzzFile("TOLDOOR.1", in.data, in.size);
        runToEnd([] { loadDropFile(); });
        break;
    case 2:
        writeFuzzFile("TOLDOOR.1", in.data, in.size);
        writeFuzzFile("SXDOOR.1", in.data, in.size / 2);
        doorConfig.readSxDoor = 1;
        runToEnd([] { loadDropFile(); });
        break;
    case 3:
        writeFuzzFile("STRS1.1", in.data, in.size);
        runToEnd(loadAndUseStrings);
        break;
    }
    resetFuzzDoor();
    return 0;
}
