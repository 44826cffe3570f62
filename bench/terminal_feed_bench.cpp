// Throughput of feeding a 200 x 60 terminal with 1000 lines of scrollback in
// 64 KiB chunks, over six kinds of output (the last: lines of CJK, emoji and
// combining text in turn), each next to memcpy of the same bytes for the
// ratio. The plain ASCII run also reports allocations per MiB once the
// terminal is in steady state. Two more runs feed the plain ASCII log the way
// a host with a selection does (content snapshot before each chunk, compare
// after): one with a small selection on the screen, one with everything of
// 10,000 lines of scrollback selected.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"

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

class NullSelectionHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

// Every chunk goes through feedPreservingSelection; a selection that the
// output scrolled away is made again before the next chunk.
void feedWithSelection(benchmark::State& state, int scrollback, bool selectAll) {
    tervix::TerminalOptions options;
    options.cols = 200;
    options.rows = 60;
    options.scrollback = scrollback;
    auto host = std::make_shared<NullSelectionHost>();
    tervix::Terminal terminal(host, options);
    tervix::SelectionService selection(terminal, true);
    const std::string& corpus = PlainAsciiCorpus();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(corpus.data());
    const auto reselect = [&] {
        std::lock_guard lock(terminal.terminalLock());
        if (selection.active()) return;
        if (selectAll) {
            selection.selectAll();
        } else {
            const int row = terminal.buffer().yBase() + 10;
            selection.setSelection({5, row}, {25, row});
        }
    };
    const auto feedAll = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
            reselect();
            terminal.feedPreservingSelection({bytes + at, std::min(kChunk, corpus.size() - at)},
                                             selection);
        }
    };
    // Warm up: the corpus fills even 10,000 lines of scrollback.
    feedAll();
    for (auto _ : state)
        feedAll();
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

void BM_FeedPlainAsciiWithSmallSelection(benchmark::State& s) {
    feedWithSelection(s, 1000, false);
}
void BM_FeedPlainAsciiWithSelectAll10kLines(benchmark::State& s) {
    feedWithSelection(s, 10000, true);
}
BENCHMARK(BM_FeedPlainAsciiWithSmallSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedPlainAsciiWithSelectAll10kLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
