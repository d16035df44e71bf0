// The code translator and the print pipeline into the in-memory screen:
// any text through every print operation, with any emulation and any
// session values (page length, pausing, screen rows, time left, the
// caller's fields the substitution codes show, the prompt texts). Prompts
// are answered by a few scripted keys; when they run out the key wait ends
// the session as it would for an idle caller.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/state.h"
#include "fuzz_support.h"
#include "output/pipeline.h"
#include "output/translate.h"
#include "testing/scripted_keyboard.h"
#include "pc/text_screen.h"

namespace {

std::string pickEmulation(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return "ANS";
    case 1: return "ASC";
    case 2: return "ans";
    case 3: return "";
    default: return in.ConsumeRandomLengthString(4);
    }
}

void setSessionValues(FuzzedDataProvider& in) {
    dropFile.emulation = pickEmulation(in);
    dropFile.localMode = in.ConsumeBool() ? 1 : 0;
    dropFile.pageLength = in.ConsumeIntegral<uint8_t>();
    dropFile.timeLeftSeconds = in.ConsumeIntegral<int32_t>();
    dropFile.security = in.ConsumeIntegral<uint8_t>();
    dropFile.conference = in.ConsumeIntegral<int32_t>();
    dropFile.uploadBytes = in.ConsumeFloatingPoint<double>();
    dropFile.downloadBytes = in.ConsumeFloatingPoint<double>();
    dropFile.byteLimit = in.ConsumeIntegral<int32_t>();
    dropFile.bytesUsed = in.ConsumeIntegral<int32_t>();
    dropFile.ratio = in.ConsumeIntegral<uint8_t>();
    dropFile.userName = in.ConsumeRandomLengthString(40);
    dropFile.userLocation = in.ConsumeRandomLengthString(40);
    dropFile.onlineBaud = in.ConsumeRandomLengthString(12);
    dropFile.captureOn = 0;
    doorConfig.boardName = in.ConsumeRandomLengthString(40);
    session.pausing = in.ConsumeBool() ? 1 : 0;
    session.lineCount = in.ConsumeIntegral<uint8_t>();
    session.screenRows = in.ConsumeBool() ? 25 : 50;
    session.timeLimitSeconds = dropFile.timeLeftSeconds;
    session.carrierWatch = 1;
    session.timeLimitWatch = in.ConsumeBool() ? 1 : 0;
    setFuzzStringEntry(71, in.ConsumeRandomLengthString(80));
    setFuzzStringEntry(72, in.ConsumeRandomLengthString(80));
    setFuzzWindow(session.screenRows);
    // Plain keys only: the sysop's extended keys have their own target.
    std::string keys = in.ConsumeRandomLengthString(6);
    for (char& key : keys) {
        if (key == 0) key = ' ';
    }
    scriptedKeyboard().type(keys);
}

void printSome(FuzzedDataProvider& in) {
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange<int>(0, 7);
        const std::string text = in.ConsumeRandomLengthString(600);
        switch (op) {
        case 0: printText(text); break;
        case 1: printLine(text); break;
        case 2: printRaw(text); break;
        case 3: printRawLine(text); break;
        case 4: (void)translateCodes(text); break;
        case 5: gotoXY(in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>()); break;
        case 6: eraseBack(in.ConsumeIntegral<uint8_t>()); break;
        default: showLocal(text); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    resetFuzzDoor();
    installScriptedKeyboard();
    setSessionValues(in);
    runToEnd([&] { printSome(in); });
    removeSessionFiles();
    resetFuzzDoor();
    return 0;
}
