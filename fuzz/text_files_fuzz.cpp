// The text-file readers, fed any bytes: the first input byte picks the file
// (and the conference looked up), the rest is its content. Lines of any
// length, bare CRs and LFs, Ctrl-Z and NULs anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/wordwrap.h"
#include "door/conference.h"
#include "door/state.h"
#include "fuzz_support.h"

namespace {

void readWordwrap() {
    ChatReplacements table;
    readChatReplacements(table);
    for (uint8_t i = 0; i < table.count; ++i) {
        (void)replacementKey(table.entries[i]);
        (void)replacementText(table.entries[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Selector in = splitSelector(data, size);
    resetFuzzDoor();
    dropFile.confAccess = "ACCESS";
    const uint8_t conference = static_cast<uint8_t>(in.choice >> 3);
    switch (in.choice & 7) {
    case 0:
        writeFuzzFile("ACCESS.NFO", in.data, in.size);
        runToEnd([&] { (void)confPosition(conference); });
        break;
    case 1:
        writeFuzzFile("CONFCFG.1", in.data, in.size);
        runToEnd([&] {
            (void)confName(conference);
            (void)confDirectory(conference);
        });
        break;
    case 2:
        writeFuzzFile("CONFCFG.1", "CONFERENCE " + std::to_string(conference) + " X " + fuzzRoot() + "\r\n");
        writeFuzzFile("CONFDATA.1", in.data, in.size);
        runToEnd([&] { (void)confLastDir(conference); });
        break;
    default:
        writeFuzzFile("WORDWRAP.CFG", in.data, in.size);
        runToEnd(readWordwrap);
        break;
    }
    resetFuzzDoor();
    return 0;
}
