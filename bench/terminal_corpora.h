// Terminal output corpora shared by the parser and terminal benchmarks, and
// the memcpy baseline their throughput is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

// Size of every corpus, and the chunk a terminal is fed at a time.
inline constexpr std::size_t kCorpusBytes = 4 << 20;
inline constexpr std::size_t kChunk = 64 << 10;

// Timestamped log lines, ASCII only.
std::string plainAsciiLog();
// Coloured words: SGR in semicolon and colon forms, true colour and 256 colours.
std::string sgrHeavyWords();

// memcpy of the corpus in chunks of kChunk: the figure the benchmarks divide by.
void copyInChunks(benchmark::State& state, const std::string& corpus);

}  // namespace bench
