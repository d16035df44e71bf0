// translateCodes over mixed colour codes and plain text, against a plain
// copy of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "door/state.h"
#include "output/translate.h"
#include "session/session_hooks.h"

namespace {

std::string mixedText() {
    std::string text;
    const char* parts[] = {"@X1FUser ", "@X0Ename here ", "@X05 1.234.567 ", "@X01| ", "plain words and more "};
    for (int i = 0; text.size() < 255; ++i) text += parts[i % 5];
    // One round of the five parts is 65 characters, so the loop stops at 260, after three rounds
    // and a full fourth; the cut drops the final "more " and so never splits a colour code.
    text.resize(255);
    return text;
}

void setUpDoor() {
    resetDoorState();
    installSessionHooks();
    // Set after the reset, so the reset cannot overwrite it.
    dropFile.emulation = "ANS";
}

void BM_TranslateMixed(benchmark::State& state) {
    setUpDoor();
    const std::string text = mixedText();
    for (auto _ : state) {
        Pieces p = translateCodes(text);
        benchmark::DoNotOptimize(p);
    }
    // Counts input bytes, not the size of the pieces, so the rates of all three benchmarks compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TranslateMixed);

void BM_TranslatePlain(benchmark::State& state) {
    setUpDoor();
    // As long as the mixed text but without any @, so the difference between the two is the cost
    // of the codes.
    const std::string text(255, 'a');
    for (auto _ : state) {
        Pieces p = translateCodes(text);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TranslatePlain);

// The floor: the same bytes copied into a fresh text a character at a time.
void BM_PlainCopy(benchmark::State& state) {
    const std::string text = mixedText();
    for (auto _ : state) {
        std::string copy;
        // Reserved up front, so the appends never regrow the text.
        copy.reserve(255);
        for (char c : text) copy += c;
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainCopy);

}  // namespace
