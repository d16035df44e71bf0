/*
 * Gives each test reset serial devices and a fake clock, and cleans up the same global state
 * afterwards.
 */
#include "support/serial_fixture.h"

#include <cstdlib>

#include "door/state.h"
#include "host/clock.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "testing/fake_clock.h"
#include "pc/text_screen.h"
#include "pc/uart_emu.h"

void SerialFixture::SetUp() {
    resetDoorState();
    installFakeClock();
    // Port variables inherited from the environment must not reach the test.
    for (int n = 1; n <= maxComPorts; ++n) unsetenv(("TOLVAR_COM" + std::to_string(n)).c_str());
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    clearIdleFlushHooks();
    textMode3();
    // Read after the fake clock is installed, so elapsed() measures from that clock's time.
    start = monotonicMs();
}

void SerialFixture::TearDown() {
    // Detaches the scripted line while this fixture, which owns it, still exists.
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    clearIdleFlushHooks();
    for (int n = 1; n <= maxComPorts; ++n) unsetenv(("TOLVAR_COM" + std::to_string(n)).c_str());
    uninstallFakeClock();
}

void SerialFixture::attach(int comPort) { installLine(comPort, &line); }

uint64_t SerialFixture::now() const { return monotonicMs(); }
