// A megabyte of output through the serial link to a caller on a pipe, with
// the FOSSIL and the UART driver: the write system calls it takes and the
// throughput. The pipe's far end is drained by a reader thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include <unistd.h>

#include "door/state.h"
#include "pc/fossil_emu.h"
#include "host/idle.h"
#include "line/line.h"
#include "pc/uart_emu.h"
#include "door/serial_link.h"
#include "serial/uart_driver.h"
#include "session/session_hooks.h"

namespace {

constexpr size_t megabyte = 1u << 20;

// Counts the transmits that reach the descriptor: one write each, as the
// blocking pipe takes every write whole.
class CountingLine : public Line {
public:
    explicit CountingLine(Line* real) : real_(real) {}
    size_t receive(uint8_t* b, size_t m) override { return real_->receive(b, m); }
    bool transmit(const uint8_t* d, size_t n) override {
        ++writes;
        return real_->transmit(d, n);
    }
    void waitInput(uint32_t ms) override { real_->waitInput(ms); }
    bool carrier() override { return real_->carrier(); }
    void setDtr(bool on) override { real_->setDtr(on); }
    unsigned long writes = 0;

private:
    Line* real_;
};

void megabyteThrough(benchmark::State& state, uint8_t driver) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[65536];
        while (read(fds[0], buffer, sizeof buffer) > 0) {
        }
        done = true;
    });
    resetDoorState();
    installSessionHooks();
    closeAllLines();
    resetFossilEmulation();
    resetUartEmulation();
    std::string problem;
    LineSpec spec = parseLineSpec("fd:" + std::to_string(fds[1]));
    Line* real = openLineFromSpec(spec, problem);
    CountingLine counting(real);
    installLine(1, &counting);
    doorConfig.commDriver = driver;
    doorConfig.comPort = 1;
    doorConfig.portSpeed = 38400;
    doorConfig.portDataBits = 8;
    doorConfig.portParity = 'N';
    openLink();
    // Colour codes and text as the bulletin sends them: 80-column rows.
    std::string row = "\x1B[0;34;40m|\x1B[1;33;40mSOME USER NAME      \x1B[0;35;40m 12.345.678.901 |";
    unsigned long writesBefore = 0;
    for (auto _ : state) {
        writesBefore = counting.writes;
        size_t sent = 0;
        while (sent < megabyte) {
            sendLine(row);
            sent += row.size() + 2;
        }
        flushBeforeWait();
        state.counters["writes_per_MB"] = static_cast<double>(counting.writes - writesBefore);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabyte));
    closeLink();
    installLine(1, nullptr);
    delete real;   // closes the write end: the reader ends
    reader.join();
    close(fds[0]);
}

void BM_FossilMegabyte(benchmark::State& state) { megabyteThrough(state, 1); }
void BM_UartMegabyte(benchmark::State& state) { megabyteThrough(state, 2); }

BENCHMARK(BM_FossilMegabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UartMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
