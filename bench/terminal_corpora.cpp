#include "bench/terminal_corpora.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

}  // namespace bench
