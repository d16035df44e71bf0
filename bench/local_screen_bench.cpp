// The local ANSI interpreter into the screen model, and the tty console's
// refreshes: one write per full-screen change, and bulk output refreshed at
// most once per 20 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "door/state.h"
#include "output/local_screen.h"
#include "console/console_tty.h"
#include "pc/text_screen.h"
#include "session/session_hooks.h"

namespace {

void setUpScreen() {
    resetDoorState();
    installSessionHooks();
    resetTextScreen();
    textMode3(25);
    session.screenRows = 25;
    dropFile.pageLength = 24;
    resetAnsiState();
}

void feedAll(const std::string& text, benchmark::State& state) {
    for (auto _ : state) {
        for (char c : text) localPutChar(static_cast<uint8_t>(c));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LocalPutCharPlain(benchmark::State& state) {
    setUpScreen();
    std::string text;
    for (int line = 0; line < 24; ++line) text += std::string(78, static_cast<char>('a' + line % 26)) + "\r\n";
    feedAll(text, state);
}
BENCHMARK(BM_LocalPutCharPlain);

// Half of the characters belong to ESC sequences.
void BM_LocalPutCharHalfAnsi(benchmark::State& state) {
    setUpScreen();
    std::string text;
    while (text.size() < 4000) text += "\x1b[1;33mYellow\x1b[0;34mBlue t\x1b[44mx\x1b[K";
    text += "\r\n";
    feedAll(text, state);
}
BENCHMARK(BM_LocalPutCharHalfAnsi);

int devNull() {
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

void BM_TtyFullScreenChange(benchmark::State& state) {
    setUpScreen();
    std::unique_ptr<Console> console(makeTtyConsole(devNull(), 25, 80, false));
    uint64_t writesBefore = ttyConsoleWrites();
    uint8_t fill = 0;
    for (auto _ : state) {
        TextScreen& s = textScreen();
        ++fill;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) s.cells[row][col] = Cell{static_cast<uint8_t>(fill + col), static_cast<uint8_t>(row + fill)};
        ++s.changes;
        console->refresh(true);
    }
    state.counters["writes_per_refresh"] =
        static_cast<double>(ttyConsoleWrites() - writesBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TtyFullScreenChange);

// 10,000 lines as the print operations write them, each followed by the
// unforced refresh they make; then the forced one before a wait.
void BM_TtyTenThousandLines(benchmark::State& state) {
    setUpScreen();
    std::unique_ptr<Console> console(makeTtyConsole(devNull(), 25, 80, false));
    double worstPerWindow = 0;
    uint64_t refreshes = 0;
    for (auto _ : state) {
        const uint64_t before = ttyConsoleWrites();
        const auto start = std::chrono::steady_clock::now();
        for (int line = 0; line < 10000; ++line) {
            for (char c : std::string("\x1b[1;32mLine ") + std::to_string(line) + "\x1b[0m of the bulk output\r\n")
                localPutChar(static_cast<uint8_t>(c));
            console->refresh(false);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const uint64_t made = ttyConsoleWrites() - before;
        console->refresh(true);
        refreshes += made;
        // Refreshes per 20 ms window of the run (the first is at once).
        const double windows = ms / 20.0 + 1.0;
        if (static_cast<double>(made) / windows > worstPerWindow) worstPerWindow = static_cast<double>(made) / windows;
    }
    state.counters["refreshes_per_run"] = static_cast<double>(refreshes) / static_cast<double>(state.iterations());
    state.counters["refreshes_per_20ms"] = worstPerWindow;
}
BENCHMARK(BM_TtyTenThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
