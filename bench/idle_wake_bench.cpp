// How soon a caller's byte is taken after it arrives while the door is
// blocked in its idle wait: a socket caller through the emulated FOSSIL
// driver, the byte written while waitForKey sleeps in poll. The reported
// time per iteration is that latency (median and worst as counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door/state.h"
#include "line/line.h"
#include "door/serial_link.h"
#include "session/key_input.h"
#include "util/clock_text.h"
#include "session/session_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

void startRemoteSession(int fd) {
    std::string spec = "fd:" + std::to_string(fd);
    setenv("TOLVAR_COM1", spec.c_str(), 1);
    resetDoorState();
    installSessionHooks();
    doorConfig.portSpeed = 38400;
    doorConfig.commDriver = 1;
    doorConfig.comPort = 1;
    dropFile.logonTime = clockText();
    dropFile.timeLeftSeconds = 3600;
    session.timeLimitSeconds = 3600;
    session.timeLimitWatch = 1;
    session.carrierWatch = 1;
    session.nextEventTime = "00:00";
    session.nextEventFlags = 1;
    session.lastEventTime = "xx:xx";
    openLink();
}

void BM_CallerByteToWaitForKey(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    startRemoteSession(sv[0]);
    std::vector<double> latencies;
    for (auto _ : state) {
        Clock::time_point sentAt;
        std::thread caller([&] {
            // Long enough for the door to be asleep in its wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            sentAt = Clock::now();
            if (write(sv[1], "x", 1) != 1) std::abort();
        });
        uint8_t key = waitForKey();
        Clock::time_point takenAt = Clock::now();
        caller.join();
        benchmark::DoNotOptimize(key);
        double seconds = std::chrono::duration<double>(takenAt - sentAt).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
        state.counters["worst_us"] = latencies.back() * 1e6;
    }
    closeLink();
    closeAllLines();
    close(sv[1]);
    unsetenv("TOLVAR_COM1");
}
BENCHMARK(BM_CallerByteToWaitForKey)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
