#include "door/state.h"

#include "host/process.h"

DoorConfig doorConfig;
DropFile dropFile;
SessionRecord session;
StringTable stringTable;
KitBlocks kitBlocks;
StartupState startup;
AnsiState ansi;
ArrowFlags arrows;
PromptGuard promptGuard;
OutputHooks outputHooks;
CaptureState capture;
SavedScreen savedScreen;
UartState uart;
FossilState fossil;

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
    promptGuard = PromptGuard{};
    capture.open = false;
    capture.file.fd = -1;
    savedScreen.held = false;
    savedScreen.size = 0;
    uart = UartState{};
    fossil = FossilState{};
}
