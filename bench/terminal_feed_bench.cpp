// Throughput of feeding a 200 x 60 terminal with 1000 lines of scrollback in
// 64 KiB chunks, over five kinds of output, each next to memcpy of the same
// bytes for the ratio. The plain ASCII run also reports allocations per MiB
// once the terminal is in steady state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "tervix/core/terminal.h"

namespace {

using bench::kChunk;
using bench::kCorpusBytes;

class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

std::string longLines() {
    std::string s;
    for (int line = 0; s.size() < kCorpusBytes; ++line) {
        for (int i = 0; i < 200; ++i)
            s += "abcdefghijklmnopqrstuvwxyz0123456789"[(line + i) % 36];
        s += std::string(1800, static_cast<char>('a' + line % 26));
        s += "\r\n";
    }
    return s;
}

std::string cursorAddressed() {
    std::string s;
    for (int frame = 0; s.size() < kCorpusBytes; ++frame) {
        s += "\x1b[1;58r\x1b[58;1H\n\x1b[H";
        for (int row = 1; row <= 60; ++row) {
            s += "\x1b[" + std::to_string(row) + ";1H\x1b[K " + std::to_string(frame) +
                 " status line " + std::to_string(row) + " \x1b[" + std::to_string(row) + ";180H|";
        }
        s += "\x1b[r";
    }
    return s;
}

std::string lineFeedHeavy() {
    std::string s;
    for (int line = 0; s.size() < kCorpusBytes; ++line) {
        s += std::to_string(line % 10);
        s += line % 4 == 0 ? "\r\n" : "\n\r";
    }
    return s;
}

void runFeed(benchmark::State& state, const std::string& corpus, bool countAllocations) {
    tervix::TerminalOptions options;
    options.cols = 200;
    options.rows = 60;
    options.scrollback = 1000;
    auto host = std::make_shared<NullHost>();
    tervix::Terminal terminal(host, options);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(corpus.data());
    const auto feedAll = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk)
            terminal.feedWithLock({bytes + at, std::min(kChunk, corpus.size() - at)});
    };
    // Warm up: the scrollback fills and every line object exists.
    feedAll();
    const std::uint64_t before = bench::allocations();
    for (auto _ : state)
        feedAll();
    if (countAllocations) {
        const double mib = static_cast<double>(corpus.size()) *
                           static_cast<double>(state.iterations()) / (1 << 20);
        state.counters["allocs_per_MiB"] =
            benchmark::Counter(static_cast<double>(bench::allocations() - before) / mib);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

#define TERMINAL_FEED_CORPUS(Name, maker, countAllocations)  \
    const std::string& Name##Corpus() {                      \
        static const std::string corpus = maker();           \
        return corpus;                                       \
    }                                                        \
    void BM_Feed##Name(benchmark::State& s) {                \
        runFeed(s, Name##Corpus(), countAllocations);        \
    }                                                        \
    void BM_Memcpy##Name(benchmark::State& s) {              \
        bench::copyInChunks(s, Name##Corpus());              \
    }                                                        \
    BENCHMARK(BM_Feed##Name)->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_Memcpy##Name)->Unit(benchmark::kMillisecond);

TERMINAL_FEED_CORPUS(PlainAscii, bench::plainAsciiLog, true)
TERMINAL_FEED_CORPUS(LongLines, longLines, false)
TERMINAL_FEED_CORPUS(SgrHeavy, bench::sgrHeavyWords, false)
TERMINAL_FEED_CORPUS(CursorAddressed, cursorAddressed, false)
TERMINAL_FEED_CORPUS(LineFeedHeavy, lineFeedHeavy, false)

}  // namespace

BENCHMARK_MAIN();
