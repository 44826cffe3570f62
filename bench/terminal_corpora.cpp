#include "bench/terminal_corpora.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/terminal.h"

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
