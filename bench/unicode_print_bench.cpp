// Throughput of the print path on text that is not ASCII: CJK lines, emoji
// sequences and combining text, fed to a 200 x 60 terminal with 1000 lines
// of scrollback in 64 KiB chunks, each next to memcpy of the same bytes.
// Allocations per MiB are reported once the terminal is in steady state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "tervix/core/terminal/terminal.h"

namespace {

using bench::kChunk;

#define UNICODE_PRINT_CORPUS(Name, maker)                    \
    const std::string& Name##Corpus() {                      \
        static const std::string corpus = maker();           \
        return corpus;                                       \
    }                                                        \
    void BM_Feed##Name(benchmark::State& s) {                \
        bench::feedTerminal(s, Name##Corpus(), true);        \
    }                                                        \
    void BM_Memcpy##Name(benchmark::State& s) {              \
        bench::copyInChunks(s, Name##Corpus());              \
    }                                                        \
    BENCHMARK(BM_Feed##Name)->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_Memcpy##Name)->Unit(benchmark::kMillisecond);

UNICODE_PRINT_CORPUS(Cjk, bench::cjkText)
UNICODE_PRINT_CORPUS(Emoji, bench::emojiText)
UNICODE_PRINT_CORPUS(Combining, bench::combiningText)

}  // namespace

BENCHMARK_MAIN();
