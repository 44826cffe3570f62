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
#include "tervix/core/terminal.h"
#include "tervix/core/unicode_scalar.h"

namespace {

using bench::kChunk;
using bench::kCorpusBytes;
using tervix::utf8;

std::string repeatLines(const std::string& line) {
    std::string s;
    while (s.size() < kCorpusBytes)
        s += line + "\r\n";
    return s;
}

// Japanese and Chinese prose with some ASCII, as an agent's reply shows it.
std::string cjkText() {
    return repeatLines(
        utf8(U"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3092\u8868\u793A\u3057\u307E"
             U"\u3059\u3002\u4E2D\u6587\u5B57\u7B26\u4E32\u7684\u5BBD\u5EA6\u662F\u4E24\u5217"
             U"\uFF0C\u8FD9\u91CC\u6709\u4E00\u4E9B ") +
        "ASCII words " +
        utf8(U"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uB294 \uB113\uC2B5\uB2C8\uB2E4 "
             U"\u30B3\u30DE\u30F3\u30C9\u3092\u5B9F\u884C\u3057\u307E\u3057\u305F"));
}

// Emoji with presentation selectors, skin tones, ZWJ sequences and flags.
std::string emojiText() {
    return repeatLines(
        utf8(U"status \u2705 done \U0001F680 launch \u2764\uFE0F love \U0001F44D\U0001F3FD ok "
             U"\U0001F469\u200D\U0001F4BB dev \U0001F468\u200D\U0001F469\u200D\U0001F467 family "
             U"\U0001F1E9\U0001F1EA \U0001F1EF\U0001F1F5 flags \u231A\uFE0E watch "
             U"\U0001F600\U0001F601\U0001F602\U0001F923 faces"));
}

// Decomposed Latin, Vietnamese, Devanagari conjuncts and box drawing.
std::string combiningText() {
    return repeatLines(utf8(
        U"Cafe\u0301 nai\u0308ve re\u0301sume\u0301 Tie\u0302\u0301ng Vie\u0323\u0302t "
        U"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940 "
        U"\u2502 \u2500\u2500\u2500\u253C\u2500\u2500\u2500 \u2502 a\u0332b\u0332c\u0332 "
        U"\u1100\u1161\u11A8 \u0E01\u0E33 done"));
}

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

UNICODE_PRINT_CORPUS(Cjk, cjkText)
UNICODE_PRINT_CORPUS(Emoji, emojiText)
UNICODE_PRINT_CORPUS(Combining, combiningText)

}  // namespace

BENCHMARK_MAIN();
