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
#include "tervix/core/terminal.h"

namespace {

constexpr std::size_t kCorpusBytes = 4 << 20;
constexpr std::size_t kChunk = 64 << 10;

class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

std::string plainAscii() {
    std::string s;
    for (int line = 0; s.size() < kCorpusBytes; ++line) {
        s += "2024-05-01T12:00:00Z INFO worker[" + std::to_string(line % 97) +
             "] processed request id=" + std::to_string(line) + " in 12ms status=ok\r\n";
    }
    return s;
}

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

std::string sgrHeavy() {
    static const char* colours[] = {"\x1b[1;31m",           "\x1b[0;32m", "\x1b[38;5;208m",
                                    "\x1b[38;2;255;128;0m", "\x1b[4:3m",  "\x1b[m"};
    std::string s;
    for (int word = 0; s.size() < kCorpusBytes; ++word) {
        s += colours[word % 6];
        s += "word";
        s += std::to_string(word % 1000);
        s += (word % 12 == 11) ? "\x1b[0m\r\n" : " ";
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

void runMemcpy(benchmark::State& state, const std::string& corpus) {
    std::vector<char> target(kChunk);
    for (auto _ : state) {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, corpus.size() - at);
            std::memcpy(target.data(), corpus.data() + at, n);
            benchmark::ClobberMemory();
        }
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
        runMemcpy(s, Name##Corpus());                        \
    }                                                        \
    BENCHMARK(BM_Feed##Name)->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_Memcpy##Name)->Unit(benchmark::kMillisecond);

TERMINAL_FEED_CORPUS(PlainAscii, plainAscii, true)
TERMINAL_FEED_CORPUS(LongLines, longLines, false)
TERMINAL_FEED_CORPUS(SgrHeavy, sgrHeavy, false)
TERMINAL_FEED_CORPUS(CursorAddressed, cursorAddressed, false)
TERMINAL_FEED_CORPUS(LineFeedHeavy, lineFeedHeavy, false)

}  // namespace

BENCHMARK_MAIN();
