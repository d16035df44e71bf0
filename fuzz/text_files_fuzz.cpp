// The text-file readers, fed any bytes: the first input byte picks the file
// (and the conference looked up or the time of day), the rest is its
// content: the NFO file, CONFCFG, CONFDATA, WORDWRAP.CFG, EVENTS and the
// display files in their three forms. Lines of any
// length, bare CRs and LFs, Ctrl-Z and NULs anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/wordwrap.h"
#include "door/conference.h"
#include "door/state.h"
#include "fuzz_support.h"
#include "output/display_files.h"
#include "testing/scripted_keyboard.h"
#include "session/events.h"

namespace {

void readWordwrap() {
    ChatReplacements table;
    readChatReplacements(table);
    for (uint8_t i = 0; i < table.count; ++i) {
        (void)replacementKey(table.entries[i]);
        (void)replacementText(table.entries[i]);
    }
}

// The next event from EVENTS.1 at a fuzzed time of day, then the due one.
void readEvents(uint8_t minute) {
    fuzzClock().set(minute % 24, minute % 60, 0);
    session.nextEventTime = "00:00";
    session.nextEventFlags = 1;
    session.lastEventTime = "xx:xx";
    loadNextEvent();
    (void)nextEventText();
    runDueEvent();
}

// A display file through the pipeline, a few keys for its more prompts.
void showFile(bool plain) {
    installScriptedKeyboard();
    scriptedKeyboard().type("yN ");
    dropFile.localMode = 1;
    dropFile.pageLength = 23;
    dropFile.emulation = "ANS";
    session.screenRows = 25;
    session.pausing = 1;
    setFuzzWindow(25);
    const std::string name = fuzzRoot() + "/SHOW";
    if (plain) {
        (void)displayFilePlain(name);
    } else {
        (void)displayFile(name);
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
    case 3:
        writeFuzzFile("WORDWRAP.CFG", in.data, in.size);
        runToEnd(readWordwrap);
        break;
    case 4:
        writeFuzzFile("EVENTS.1", in.data, in.size);
        runToEnd([&] { readEvents(conference); });
        break;
    case 5:
        writeFuzzFile("SHOW.ANS", in.data, in.size);
        runToEnd([] { showFile(false); });
        break;
    case 6:
        writeFuzzFile("SHOW.PCB", in.data, in.size);
        runToEnd([] { showFile(false); });
        break;
    default:
        writeFuzzFile("SHOW.ASC", in.data, in.size);
        runToEnd([] { showFile(true); });
        break;
    }
    removeSessionFiles();
    resetFuzzDoor();
    return 0;
}
