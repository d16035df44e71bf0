// The caller's and the sysop's input: bytes from the caller arriving at any
// moment on a scripted line (through the telnet and UTF-8 layers or not, the
// FOSSIL or the UART driver, with carrier drops), local keys including the sysop's extended keys, into
// getKey, lineInput, waitForKey and both chats. The simulated-time limit of
// the fuzz clock ends inputs that leave the door waiting for ever.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chat/line_chat.h"
#include "chat/split_chat.h"
#include "door/startup.h"
#include "door/state.h"
#include "fuzz_support.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "line/line.h"
#include "line/line_filters.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"
#include "pc/uart_emu.h"
#include "door/serial_link.h"
#include "session/key_input.h"

namespace {

std::unique_ptr<ScriptedLine> line;
// The telnet and UTF-8 layers between the caller and the drivers, when the
// input asks for them.
std::unique_ptr<FilteredLine> filtered;

void startRemoteSession(FuzzedDataProvider& in) {
    resetSignalState();
    resetSpeakerAndBorder();
    clearIdleFlushHooks();
    clearPendingChecks();
    installScriptedKeyboard();
    line = std::make_unique<ScriptedLine>();
    dropFile.userName = "JOHN DOE";
    dropFile.logonTime = "00:00:00";
    dropFile.timeLeftSeconds = in.ConsumeIntegralInRange<int32_t>(-5, 7200);
    dropFile.pageLength = in.ConsumeIntegral<uint8_t>();
    dropFile.emulation = in.ConsumeBool() ? "ANS" : "ASC";
    doorConfig.use25Lines = 1;
    doorConfig.portSpeed = 19200;
    setSessionStart();
    setFuzzWindow(25);
    doorConfig.commDriver = in.ConsumeBool() ? 1 : 2;
    doorConfig.comPort = 1;
    doorConfig.portIrq = 4;
    doorConfig.portBaseText = "3F8";
    doorConfig.hangupText = "NO CARRIER";
    const bool telnet = in.ConsumeBool();
    const bool utf8 = in.ConsumeBool();
    if (telnet || utf8) {
        filtered = std::make_unique<FilteredLine>(line.get(), false, telnet, utf8);
        installLine(1, filtered.get());
    } else {
        installLine(1, line.get());
    }
    resetFossilEmulation();
    resetUartEmulation();
    runToEnd([] { openLink(); });
}

// The caller's bytes and the sysop's keys, each at its own moment; the
// latest moment is the result.
uint32_t scriptInput(FuzzedDataProvider& in) {
    uint32_t latest = 0;
    const int events = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < events; ++i) {
        const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, 120000);
        if (at > latest) latest = at;
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: scriptedKeyboard().type(in.ConsumeRandomLengthString(8), at); break;
        case 1: scriptedKeyboard().pressExtended(in.ConsumeIntegral<uint8_t>(), at); break;
        case 2: line->carrierAfter(at, in.ConsumeBool()); break;
        default: line->receiveAfter(at, in.ConsumeRandomLengthString(64)); break;
        }
    }
    return latest;
}

// takeInput's choices from this one on are chats.
constexpr int firstChat = 3;

void takeInput(int what, uint16_t length) {
    switch (what) {
    case 0:
        for (int i = 0; i < 64; ++i) (void)getKey();
        break;
    case 1: (void)lineInput(length); break;
    case 2: (void)waitForKey(); break;
    case firstChat: lineChat(1); break;
    case 4: lineChat(2); break;
    default: splitChat(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Ten minutes: past the inactivity limit after the latest scripted key.
    setFuzzTimeLimit(10u * 60u * 1000u);
    resetFuzzDoor();
    startRemoteSession(in);
    const int what = in.ConsumeIntegralInRange<int>(0, 5);
    const uint16_t length = in.ConsumeIntegralInRange<uint16_t>(0, 300);
    const uint32_t latest = scriptInput(in);
    // A chat has no inactivity limit: once the script is spent only the
    // caller's time can end it, and four minutes more reach the time warning
    // and the end of a short allowance.
    if (what >= firstChat) setFuzzTimeLimit(latest + 4u * 60u * 1000u);
    line->receiveAfter(0, in.ConsumeRemainingBytesAsString());
    runToEnd([&] { takeInput(what, length); });
    installLine(1, nullptr);
    resetFossilEmulation();
    resetUartEmulation();
    clearIdleFlushHooks();
    clearPendingChecks();
    filtered.reset();
    line.reset();
    removeSessionFiles();
    resetFuzzDoor();
    return 0;
}
