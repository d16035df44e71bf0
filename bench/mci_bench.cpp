// Substitution codes in the translator, and the conference lookups on a
// large CONFCFG. Targets: translation above 50 MB of input per second; a
// 10,000-line CONFCFG lookup within 5 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "door/conference.h"
#include "door/state.h"
#include "output/translate.h"
#include "session/session_hooks.h"

namespace {

void setUpCaller() {
    resetDoorState();
    installSessionHooks();
    dropFile.emulation = "ANS";
    dropFile.userName = "ALICE BLACKWOOD";
    dropFile.userLocation = "Springfield";
    dropFile.timeLeftSeconds = 3540;
    dropFile.calls = 1234;
    dropFile.ratioType = 1;
    dropFile.ratio = 3;
    dropFile.uploadBytes = 123456789.0;
    dropFile.downloadBytes = 2345678.0;
    dropFile.byteLimit = 1000000;
    dropFile.who1 = 1;
}

// A line of codes and plain text, as a prompt or display file has them.
const std::string codeLine =
    "@X1FHello @USERNAME@ from @LOCATION:A14@, @TIMELEFT@ min left, call @CALLS:B6@, "
    "ratio @RATIO@ (@RATIOTYPE@), @BYTESAVAIL@ bytes free, listed @WHO1@ @X07plain "
    "text with a stray @ sign and a:colon, @NAME@ again@X0E!";

void BM_TranslateWithCodes(benchmark::State& state) {
    setUpCaller();
    for (auto _ : state) {
        Pieces pieces = translateCodes(codeLine);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(codeLine.size()));
}
BENCHMARK(BM_TranslateWithCodes);

struct ConfcfgBoard {
    std::filesystem::path dir;

    ConfcfgBoard() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorva-mci-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        std::ofstream out(dir / "CONFCFG.1", std::ios::binary);
        // Conference lines numbered 300 to 999 (never the one looked for),
        // with a comment now and then.
        for (int i = 0; i < 9999; ++i) {
            if (i % 10 == 0) {
                out << "; conferences from " << i << "\r\n";
                continue;
            }
            out << "CONFERENCE   " << 300 + i % 700 << "   Filler_Conference   C:\\BBS\\CONF" << i << "\r\n";
        }
        out << "CONFERENCE   200   Last_Conference     C:\\BBS\\LAST\r\n";
    }
    ~ConfcfgBoard() { std::filesystem::remove_all(dir); }
};

// One lookup of the last conference of the file, as a code's translation
// makes it: open, scan, close.
template <class Lookup>
void lookupLastConference(benchmark::State& state, Lookup lookup, const std::string& expected) {
    ConfcfgBoard board;
    resetDoorState();
    installSessionHooks();
    doorConfig.systemPath = board.dir.string();
    dropFile.dropNodeNumber = 1;
    startup.nodeNumber = 1;
    if (lookup(200) != expected) state.SkipWithError("conference 200 not found");
    for (auto _ : state) {
        std::string found = lookup(200);
        benchmark::DoNotOptimize(found);
    }
}

void BM_ConfNameLastOf10000Lines(benchmark::State& state) {
    lookupLastConference(state, confName, "Last Conference");
}
BENCHMARK(BM_ConfNameLastOf10000Lines)->Unit(benchmark::kMillisecond);

void BM_ConfDirectoryLastOf10000Lines(benchmark::State& state) {
    lookupLastConference(state, confDirectory, "C:\\BBS\\LAST");
}
BENCHMARK(BM_ConfDirectoryLastOf10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
