#include "door/state.h"

#include "host/process.h"
#include "serial/serial_state.h"

DoorConfig doorConfig;
DropFile dropFile;
SessionRecord session;
StringTable stringTable;
KitBlocks kitBlocks;
StartupState startup;
AnsiState ansi;
ArrowFlags arrows;
CallerKeys callerKeys;
PromptGuard promptGuard;
CaptureState capture;
SysopNotice sysopNotice;
SavedScreen savedScreen;

ActivityScope::ActivityScope(Activity activity) : saved_(session.activity) {
    session.activity = activity;
}

ActivityScope::~ActivityScope() {
    // A session that ended inside keeps saying so.
    if (session.activity != Activity::ending) session.activity = saved_;
}

void resetDoorState() {
    for (auto*& block : stringTable.blocks) {
        freeBlock(block);
        block = nullptr;
    }
    doorConfig = DoorConfig{};
    dropFile = DropFile{};
    session = SessionRecord{};
    kitBlocks = KitBlocks{};
    startup = StartupState{};
    ansi = AnsiState{};
    arrows = ArrowFlags{};
    callerKeys = CallerKeys{};
    promptGuard = PromptGuard{};
    capture.open = false;
    capture.file.fd = -1;
    sysopNotice = SysopNotice{};
    savedScreen.held = false;
    savedScreen.size = 0;
    resetSerialState();
    // A refusal's help is held for the end of the process; a fresh door
    // starts without any.
    takeHeldNotes();
}
