#include "bench/terminal_corpora.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/terminal.h"
#include "tervix/core/unicode_scalar.h"

namespace bench {

std::string plainAsciiLog() {
    std::string s;
    for (int line = 0; s.size() < kCorpusBytes; ++line) {
        s += "2024-05-01T12:00:00Z INFO worker[" + std::to_string(line % 97) +
             "] processed request id=" + std::to_string(line) + " in 12ms status=ok\r\n";
    }
    return s;
}

std::string sgrHeavyWords() {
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

namespace {

using tervix::utf8;

// The lines in turn, each ended by CR LF, until the corpus is full.
std::string repeatLines(std::initializer_list<std::string> lines) {
    std::string s;
    while (s.size() < kCorpusBytes) {
        for (const std::string& line : lines)
            s += line + "\r\n";
    }
    return s;
}

// Japanese and Chinese prose with some ASCII, as an agent's reply shows it.
std::string cjkLine() {
    return utf8(
               U"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3092\u8868\u793A\u3057\u307E"
               U"\u3059\u3002\u4E2D\u6587\u5B57\u7B26\u4E32\u7684\u5BBD\u5EA6\u662F\u4E24\u5217"
               U"\uFF0C\u8FD9\u91CC\u6709\u4E00\u4E9B ") +
           "ASCII words " +
           utf8(
               U"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uB294 \uB113\uC2B5\uB2C8\uB2E4 "
               U"\u30B3\u30DE\u30F3\u30C9\u3092\u5B9F\u884C\u3057\u307E\u3057\u305F");
}

std::string emojiLine() {
    return utf8(
        U"status \u2705 done \U0001F680 launch \u2764\uFE0F love \U0001F44D\U0001F3FD ok "
        U"\U0001F469\u200D\U0001F4BB dev \U0001F468\u200D\U0001F469\u200D\U0001F467 family "
        U"\U0001F1E9\U0001F1EA \U0001F1EF\U0001F1F5 flags \u231A\uFE0E watch "
        U"\U0001F600\U0001F601\U0001F602\U0001F923 faces");
}

std::string combiningLine() {
    return utf8(
        U"Cafe\u0301 nai\u0308ve re\u0301sume\u0301 Tie\u0302\u0301ng Vie\u0323\u0302t "
        U"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940 "
        U"\u2502 \u2500\u2500\u2500\u253C\u2500\u2500\u2500 \u2502 a\u0332b\u0332c\u0332 "
        U"\u1100\u1161\u11A8 \u0E01\u0E33 done");
}

}  // namespace

std::string cjkText() {
    return repeatLines({cjkLine()});
}

std::string emojiText() {
    return repeatLines({emojiLine()});
}

std::string combiningText() {
    return repeatLines({combiningLine()});
}

std::string mixedUnicodeText() {
    return repeatLines({cjkLine(), emojiLine(), combiningLine()});
}

void copyInChunks(benchmark::State& state, const std::string& corpus) {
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

namespace {

class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

}  // namespace

void feedTerminal(benchmark::State& state, const std::string& corpus, bool countAllocations) {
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

std::string writeLogFile(const std::string& stem, std::size_t size) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid())))
            .string();
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (std::size_t line = 0; block.size() < (1u << 20); ++line) {
        block += "[" + std::to_string(line) + "] compiling module " +
                 std::to_string(line * 7919 % 1000) + " of the build, warnings: none\n";
    }
    for (std::size_t written = 0; written < size; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    return path;
}

}  // namespace bench
