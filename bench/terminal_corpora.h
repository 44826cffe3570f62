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

// Text beyond ASCII, one kind of line repeated: Japanese, Chinese and Korean
// prose with some ASCII; emoji with presentation selectors, skin tones, ZWJ
// sequences and flags; decomposed Latin, Vietnamese, Devanagari conjuncts,
// box drawing, Hangul jamo and Thai.
std::string cjkText();
std::string emojiText();
std::string combiningText();
// The three kinds of line above in turn.
std::string mixedUnicodeText();

// Output that real programs print and the corpora above lack, each drawn from
// a fixed seed so every run and every library sees the same bytes. Words of
// 2-9 letters on lines of up to 150 columns, ended by CR LF.
//
// Every word in its own random 24-bit foreground, most also in a random 24-bit
// background: gradients, image-to-text tools, true-colour highlighting.
std::string randomTrueColorWords();
// Every word in its own random 256-colour foreground.
std::string randomPaletteWords();
// Latin letters under random runs of combining marks, and Hebrew letters with
// random points: clusters that rarely repeat.
std::string randomCombiningClusters();
// Emoji of every kind: single pictographs, presentation selectors, skin tones,
// ZWJ sequences, keycaps, regional-indicator and tag flags.
std::string randomEmojiSequences();
// Random ideographs, kana and Hangul syllables with some ASCII.
std::string randomCjkText();
// Lines of the five kinds above (and plain ASCII) in random turn.
std::string randomMixedText();

// memcpy of the corpus in chunks of kChunk: the figure the benchmarks divide by.
void copyInChunks(benchmark::State& state, const std::string& corpus);

// Feeds the corpus in chunks of kChunk to a 200 x 60 terminal with 1000
// lines of scrollback, after one warm-up pass; with `countAllocations` also
// reports the allocations per MiB fed.
void feedTerminal(benchmark::State& state, const std::string& corpus, bool countAllocations);

// A file of `size` bytes of log-like lines in the temporary folder, named
// after `stem` and this process; its path.
std::string writeLogFile(const std::string& stem, std::size_t size);

}  // namespace bench
