/*
 * Builds terminal output in memory and runs the timed loops that copy it or feed it to a terminal.
 * The fixed corpora repeat set lines. The random ones draw words from a seeded generator, and each
 * word maker returns its text with a column count by which the line loop decides when to break.
 * Size is tested only between whole lines, passes or words, so a corpus can end slightly over
 * kCorpusBytes. Both timed loops cut the text every kChunk bytes, wherever that falls.
 */
#include "bench/terminal_corpora.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/unicode_scalar.h"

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
        // Styles pile up within a group of six: the curly underline of the fifth word joins the
        // true colour of the fourth, and the sixth word's plain reset clears both.
        s += colours[word % 6];
        s += "word";
        s += std::to_string(word % 1000);
        // Word 11 of every twelve ends the line. It is also a sixth word, so the explicit reset
        // here follows text that is already unstyled.
        s += (word % 12 == 11) ? "\x1b[0m\r\n" : " ";
    }
    return s;
}

namespace {

using tervix::utf8;

// The lines in turn, each ended by CR LF, until the corpus is full.
std::string repeatLines(std::initializer_list<std::string> lines) {
    std::string s;
    // The size is tested after a full pass over the lines, so each kind of line occurs equally
    // often.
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
    // Covers both selectors: U+FE0F asks for the emoji form of the heart, U+FE0E for the text form
    // of the watch. Each flag is two regional indicators, and the family is three people joined by
    // U+200D.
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

namespace {

// A small deterministic generator: the same bytes on every machine and with
// every standard library (std's distributions differ between them).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state advances by a fixed odd step and only the returned copy is mixed, so any seed
    // works, zero included. Overflow wraps, as unsigned arithmetic defines.
    std::uint64_t next() {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // Takes one draw: 30 succeeds for 0 to 29, 0 never succeeds and 100 always does.
    bool chance(std::uint32_t percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

// Each random corpus adds its own offset to this, from 0 to 5, and so starts from a different
// state. Adding or removing a draw in a word maker changes everything that follows it in the
// corpus.
constexpr std::uint64_t kSeed = 0x5EED'0021;

void appendScalar(std::string& out, std::uint32_t scalar) {
    tervix::appendUtf8(out, scalar);
}

std::string randomWord(Random& random) {
    std::string word;
    // Two to nine letters, each one byte and one column, so callers use the string's size as its
    // width.
    const std::uint32_t letters = 2 + random.below(8);
    for (std::uint32_t i = 0; i < letters; ++i)
        word += static_cast<char>('a' + random.below(26));
    return word;
}

// Lines of words made by `word` (returning the text and its column count),
// each line ended by CR LF once it would pass 150 columns, until full.
template <typename MakeWord>
std::string randomLines(Random& random, MakeWord word) {
    std::string s;
    int column = 0;
    while (s.size() < kCorpusBytes) {
        const auto [text, columns] = word(random);
        // The extra 1 is the space after the word. At column 145 a word of four columns still
        // fits, ending at 150, while one of five goes to the next line. The word is already drawn
        // by then, so it is moved and not lost.
        if (column + columns + 1 > 150) {
            s += "\r\n";
            column = 0;
        }
        s += text;
        s += ' ';
        column += columns + 1;
    }
    // The last line has no CR LF, so a second feed of the same corpus continues on that row.
    return s;
}

std::pair<std::string, int> trueColorWord(Random& random) {
    std::string text = "\x1b[38;2;" + std::to_string(random.below(256)) + ";" +
                       std::to_string(random.below(256)) + ";" + std::to_string(random.below(256));
    // The background joins the same escape sequence as further parameters, which is why the
    // closing "m" is added only afterwards.
    if (random.chance(60)) {
        text += ";48;2;" + std::to_string(random.below(256)) + ";" +
                std::to_string(random.below(256)) + ";" + std::to_string(random.below(256));
    }
    text += "m";
    const std::string word = randomWord(random);
    // Resetting after each word keeps its background off the space that follows.
    text += word + "\x1b[0m";
    return {text, static_cast<int>(word.size())};
}

std::pair<std::string, int> paletteWord(Random& random) {
    const std::string word = randomWord(random);
    // Only the foreground was set, so 39 is enough to restore the default. The width leaves out
    // the escape sequences, which take no columns.
    return {"\x1b[38;5;" + std::to_string(random.below(256)) + "m" + word + "\x1b[39m",
            static_cast<int>(word.size())};
}

std::pair<std::string, int> combiningWord(Random& random) {
    std::string text;
    const std::uint32_t letters = 2 + random.below(7);
    if (random.chance(30)) {
        // Hebrew letters, most with one or two points.
        for (std::uint32_t i = 0; i < letters; ++i) {
            // U+05D0 to U+05EA, final forms included. The points come from U+05B0 to U+05BC, none
            // to two on a letter.
            appendScalar(text, 0x05D0 + random.below(27));
            const std::uint32_t points = random.below(3);
            for (std::uint32_t p = 0; p < points; ++p)
                appendScalar(text, 0x05B0 + random.below(13));
        }
    } else {
        for (std::uint32_t i = 0; i < letters; ++i) {
            text += static_cast<char>((random.chance(20) ? 'A' : 'a') + random.below(26));
            // None to three marks from U+0300 to U+036F, drawn independently, so the same mark may
            // occur twice on one letter.
            const std::uint32_t marks = random.below(4);
            for (std::uint32_t m = 0; m < marks; ++m)
                appendScalar(text, 0x0300 + random.below(0x70));
        }
    }
    // Marks take no columns: four letters under six marks still count as four.
    return {text, static_cast<int>(letters)};
}

std::pair<std::string, int> emojiWord(Random& random) {
    static constexpr std::uint32_t people[] = {0x1F468, 0x1F469, 0x1F466, 0x1F467, 0x1F9D1};
    static constexpr std::uint32_t objects[] = {0x1F4BB, 0x1F52C, 0x1F680, 0x1F3A8,
                                                0x1F692, 0x2708,  0x1F373, 0x1F33E};
    // The letters are plain ASCII here and become tag characters when 0xE0000 is added: 'g' (0x67)
    // turns into U+E0067.
    static constexpr std::uint32_t tagFlags[][3] = {
        {'g', 'b', 'e'}, {'g', 'b', 's'}, {'g', 'b', 'w'}, {'u', 's', 't'}};
    std::string text;
    int columns = 0;
    const std::uint32_t count = 1 + random.below(3);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Seven equally likely kinds; the tag flag takes the last value through default.
        switch (random.below(7)) {
            case 0:  // a single pictograph, sometimes with a presentation selector
                appendScalar(text, 0x1F600 + random.below(0x50));
                if (random.chance(20)) appendScalar(text, 0xFE0F);
                break;
            case 1:  // a skin tone
                // U+1F44A to U+1F44F are hand signs that accept a skin tone, and the tones are
                // U+1F3FB to U+1F3FF.
                appendScalar(text, 0x1F44A + random.below(6));
                appendScalar(text, 0x1F3FB + random.below(5));
                break;
            case 2: {  // a ZWJ sequence: person, optional tone, ZWJ, object
                appendScalar(text, people[random.below(5)]);
                // The tone has to come straight after the person; after the joiner it would no
                // longer modify them.
                if (random.chance(50)) appendScalar(text, 0x1F3FB + random.below(5));
                appendScalar(text, 0x200D);
                appendScalar(text, objects[random.below(8)]);
                if (random.chance(30)) appendScalar(text, 0xFE0F);
                break;
            }
            case 3: {  // a family
                const std::uint32_t members = 2 + random.below(3);
                for (std::uint32_t m = 0; m < members; ++m) {
                    // Joiners go only between members, so the sequence neither starts nor ends
                    // with one. Four members make seven scalars.
                    if (m > 0) appendScalar(text, 0x200D);
                    appendScalar(text, people[random.below(5)]);
                }
                break;
            }
            case 4:  // a keycap
                text += static_cast<char>(random.chance(80) ? '0' + random.below(10) : '#');
                appendScalar(text, 0xFE0F);
                appendScalar(text, 0x20E3);
                break;
            case 5:  // a regional-indicator flag
                // Both letters are drawn freely, so a pair need not name a real region.
                appendScalar(text, 0x1F1E6 + random.below(26));
                appendScalar(text, 0x1F1E6 + random.below(26));
                break;
            default: {  // a tag flag
                appendScalar(text, 0x1F3F4);
                for (const std::uint32_t tag : tagFlags[random.below(4)])
                    appendScalar(text, 0xE0000 + tag);
                // U+E007F ends the tag sequence that the black flag began.
                appendScalar(text, 0xE007F);
                break;
            }
        }
        // Every sequence counts as two columns, however many scalars it has. The count only places
        // line breaks; the terminal measures the text for itself.
        columns += 2;
    }
    return {text, columns};
}

std::pair<std::string, int> cjkWord(Random& random) {
    if (random.chance(10)) {
        const std::string word = randomWord(random);
        return {word, static_cast<int>(word.size())};
    }
    std::string text;
    const std::uint32_t count = 1 + random.below(8);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Half of the characters are ideographs, up to U+9FFF, and a quarter each are hiragana and
        // Hangul.
        switch (random.below(4)) {
            case 0:
                appendScalar(text, 0x3041 + random.below(0x56));  // hiragana
                break;
            case 1:
                appendScalar(text, 0xAC00 + random.below(11172));  // Hangul syllables
                break;
            default:
                appendScalar(text, 0x4E00 + random.below(0x5200));  // ideographs
                break;
        }
    }
    // Each character is two columns wide, so eight of them count as 16, the widest word any maker
    // here returns.
    return {text, static_cast<int>(count) * 2};
}

std::pair<std::string, int> asciiWord(Random& random) {
    const std::string word = randomWord(random);
    return {word, static_cast<int>(word.size())};
}

}  // namespace

std::string randomTrueColorWords() {
    Random random(kSeed);
    return randomLines(random, trueColorWord);
}

std::string randomPaletteWords() {
    Random random(kSeed + 1);
    return randomLines(random, paletteWord);
}

std::string randomCombiningClusters() {
    Random random(kSeed + 2);
    return randomLines(random, combiningWord);
}

std::string randomEmojiSequences() {
    Random random(kSeed + 3);
    return randomLines(random, emojiWord);
}

std::string randomCjkText() {
    Random random(kSeed + 4);
    return randomLines(random, cjkWord);
}

// Has its own copy of the line loop, because the kind of word changes at a line break and
// randomLines uses one maker throughout. The first line is ASCII.
std::string randomMixedText() {
    Random random(kSeed + 5);
    // One kind per line: switch kinds at every line end.
    std::uint32_t kind = 0;
    int column = 0;
    std::string s;
    while (s.size() < kCorpusBytes) {
        std::pair<std::string, int> word;
        switch (kind) {
            case 0: word = asciiWord(random); break;
            case 1: word = trueColorWord(random); break;
            case 2: word = paletteWord(random); break;
            case 3: word = combiningWord(random); break;
            case 4: word = emojiWord(random); break;
            default: word = cjkWord(random); break;
        }
        if (column + word.second + 1 > 150) {
            s += "\r\n";
            column = 0;
            // The draw may give the same kind again, so neighbouring lines can be alike.
            kind = random.below(6);
        }
        s += word.first;
        s += ' ';
        column += word.second + 1;
    }
    return s;
}

void copyInChunks(benchmark::State& state, const std::string& corpus) {
    // One chunk long and overwritten by each copy, so the writes stay within 64 KiB while the
    // reads go through the whole corpus.
    std::vector<char> target(kChunk);
    for (auto _ : state) {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
            // The last chunk is whatever remains: a corpus of 4 MiB and 50 bytes gives 64 full
            // chunks and one of 50 bytes.
            const std::size_t n = std::min(kChunk, corpus.size() - at);
            std::memcpy(target.data(), corpus.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

namespace {

// Discards whatever the terminal sends back, so no reply costs anything beyond the call.
class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

}  // namespace

void feedTerminal(benchmark::State& state, const std::string& corpus, bool countAllocations) {
    tervix::TerminalOptions options;
    // Wider than the 150 columns at which the random corpora break their lines, which leaves them
    // room on one row.
    options.cols = 200;
    options.rows = 60;
    options.scrollback = 1000;
    auto host = std::make_shared<NullHost>();
    tervix::Terminal terminal(host, options);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(corpus.data());
    // Warm-up and timed passes share this, so both cut the corpus at the same places. A cut can
    // fall inside an escape sequence or a UTF-8 character, which the terminal has to carry over to
    // the next call.
    const auto feedAll = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk)
            terminal.feedWithLock({bytes + at, std::min(kChunk, corpus.size() - at)});
    };
    // Warm up: the scrollback fills and every line object exists.
    feedAll();
    // Read after the warm-up, so building the terminal and filling its scrollback stay out of the
    // figure.
    const std::uint64_t before = bench::allocations();
    for (auto _ : state)
        feedAll();
    if (countAllocations) {
        // All timed passes count: ten passes over 4 MiB are 40 MiB, so 80 allocations would be
        // reported as 2.
        const double mib = static_cast<double>(corpus.size()) *
                           static_cast<double>(state.iterations()) / (1 << 20);
        state.counters["allocs_per_MiB"] =
            benchmark::Counter(static_cast<double>(bench::allocations() - before) / mib);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

// The process number keeps parallel runs apart, but a second call with the same stem in one
// process overwrites the first file. Removing the file is left to the caller.
std::string writeLogFile(const std::string& stem, std::size_t size) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid())))
            .string();
    std::ofstream out(path, std::ios::binary);
    std::string block;
    // One block of at least 1 MiB is built from whole lines and written repeatedly, so line
    // numbers start again at 0 with each block.
    for (std::size_t line = 0; block.size() < (1u << 20); ++line) {
        block += "[" + std::to_string(line) + "] compiling module " +
                 std::to_string(line * 7919 % 1000) + " of the build, warnings: none\n";
    }
    // The last write is cut to the bytes still due, perhaps in mid-line, to bring the total to
    // size. The subtraction cannot wrap, since the loop runs only while written is below size. A
    // size of 0 leaves an empty file.
    for (std::size_t written = 0; written < size; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    // The stream is flushed and closed as it goes out of scope, before the caller can open the
    // path.
    return path;
}

}  // namespace bench
