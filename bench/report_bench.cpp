// Reading and ranking USERS.DAT: the report's scan over a 100,000-user file
// (ZORVA_BENCH_BOARD names a board directory holding DATA/USERS.DAT; without
// it a file of that size is written to a temporary directory first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/report.h"
#include "door/records.h"
#include "door/state.h"
#include "session/session_hooks.h"

namespace {

constexpr int defaultUsers = 100000;

std::string writeUsersFile() {
    namespace fs = std::filesystem;
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = (fs::temp_directory_path() / ("zorva-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    std::ofstream out(dir + "/USERS.DAT", std::ios::binary);
    std::vector<uint8_t> rec(userRecordSize);
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < defaultUsers; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        UserRecordFields user{"USER " + std::to_string(i), static_cast<double>(x % 100000000u),
                              static_cast<uint8_t>(x % 11 == 0)};
        encodeUserRecord(user, rec.data());
        out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
    }
    return dir;
}

std::string usersDirectory() {
    const char* board = std::getenv("ZORVA_BENCH_BOARD");
    return board ? std::string(board) + "/DATA" : writeUsersFile();
}

// The pass as the door makes it (mapped windows) and by plain reads into
// a buffer, on the same warm file.
void readAndRank(benchmark::State& state, ScanBy by) {
    resetDoorState();
    installSessionHooks();
    doorConfig.dataPath = usersDirectory();
    const auto bytes = std::filesystem::file_size(doorConfig.dataPath + "/USERS.DAT");
    for (auto _ : state) {
        TopList list;
        rankUsersFile(list, by);
        benchmark::DoNotOptimize(list.slots[0].uploadBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_ReadAndRankUsers(benchmark::State& state) {
    readAndRank(state, ScanBy::mapping);
}
BENCHMARK(BM_ReadAndRankUsers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndRankUsersByReads(benchmark::State& state) {
    readAndRank(state, ScanBy::reading);
}
BENCHMARK(BM_ReadAndRankUsersByReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RankUserInsertions(benchmark::State& state) {
    TopList list;
    double value = 1.0;
    for (auto _ : state) {
        rankUser(list, {"SOMEONE", value, 0});
        value += 1.0;
    }
}
BENCHMARK(BM_RankUserInsertions);

}  // namespace
