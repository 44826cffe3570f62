// Throughput of feeding a 200 x 60 terminal with 1000 lines of scrollback in
// 64 KiB chunks, over six kinds of output (the last: lines of CJK, emoji and
// combining text in turn), each next to memcpy of the same bytes for the
// ratio. The plain ASCII run also reports allocations per MiB once the
// terminal is in steady state.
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

#define TERMINAL_FEED_CORPUS(Name, maker, countAllocations)       \
    const std::string& Name##Corpus() {                           \
        static const std::string corpus = maker();                \
        return corpus;                                            \
    }                                                             \
    void BM_Feed##Name(benchmark::State& s) {                     \
        bench::feedTerminal(s, Name##Corpus(), countAllocations); \
    }                                                             \
    void BM_Memcpy##Name(benchmark::State& s) {                   \
        bench::copyInChunks(s, Name##Corpus());                   \
    }                                                             \
    BENCHMARK(BM_Feed##Name)->Unit(benchmark::kMillisecond);      \
    BENCHMARK(BM_Memcpy##Name)->Unit(benchmark::kMillisecond);

TERMINAL_FEED_CORPUS(PlainAscii, bench::plainAsciiLog, true)
TERMINAL_FEED_CORPUS(LongLines, longLines, false)
TERMINAL_FEED_CORPUS(SgrHeavy, bench::sgrHeavyWords, false)
TERMINAL_FEED_CORPUS(CursorAddressed, cursorAddressed, false)
TERMINAL_FEED_CORPUS(LineFeedHeavy, lineFeedHeavy, false)
TERMINAL_FEED_CORPUS(MixedUnicode, bench::mixedUnicodeText, false)

}  // namespace

BENCHMARK_MAIN();
