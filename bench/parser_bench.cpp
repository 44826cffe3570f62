// Throughput of the escape-sequence parser alone (a handler that does
// nothing), next to memcpy of the same bytes for the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "tervix/core/parser/escape_sequence_parser.h"
#include "tervix/core/parser/parser_handler.h"

namespace {

using tervix::CsiParameters;
using tervix::DcsHandler;
using tervix::OscString;
using tervix::ParsingState;
using tervix::SequenceId;

// Feeds three generated corpora through the escape-sequence parser and sets each beside a plain
// copy of the same bytes. A benchmark fetches its cached corpus and passes it to runParser, which
// hands it in chunks to one parser. The parser's callbacks land in this handler, which adds a
// small value from several kinds of event to `sink`, so the dispatched data is used at almost no
// cost.
class NoOpHandler : public tervix::ParserHandler {
  public:
    std::size_t sink = 0;
    void handlePrintBorrowed(std::span<const std::uint8_t> run) override { sink += run.size(); }
    void dispatchExecute(std::uint8_t code) override { sink += code; }
    void dispatchEsc(SequenceId id) override { sink += id; }
    // Reading p[0] makes the handler touch the parsed parameters and not just the id.
    void dispatchCsi(SequenceId id, const CsiParameters& p) override { sink += id + p[0]; }
    void dispatchAccumulatedOsc(const OscString& osc) override { sink += osc.bytes.size(); }
    std::unique_ptr<DcsHandler> dispatchDcs(SequenceId, const CsiParameters&) override {
        return nullptr;
    }
    void dispatchApc(std::uint8_t, std::span<const std::uint8_t> content) override {
        sink += content.size();
    }
    void resetReadingBuffer() override {}
    void parseError(const ParsingState&) override {}
};

using bench::kChunk;
using bench::kCorpusBytes;

// Imitates a full-screen program redrawing 60 rows per frame. The size is checked only between
// frames, so the corpus may run past kCorpusBytes by part of a frame but never ends inside a
// sequence.
std::string cursorAddressed() {
    std::string s;
    for (int frame = 0; s.size() < kCorpusBytes; ++frame) {
        s += "\x1b[?2026h\x1b[1;60r\x1b[H";
        for (int row = 1; row <= 60; ++row) {
            // Row 5 starts with ESC[5;1H, clears the line, prints the frame number in reverse
            // video, then jumps to column 180 for a dim bar: many sequences for little text.
            s += "\x1b[" + std::to_string(row) + ";1H\x1b[K\x1b[7m " + std::to_string(frame) +
                 " \x1b[27m status line " + std::to_string(row) + " \x1b[" + std::to_string(row) +
                 ";180H\x1b[2m|\x1b[22m";
        }
        s += "\x1b[r\x1b[?2026l";
    }
    return s;
}

void runParser(benchmark::State& state, const std::string& corpus) {
    tervix::EscapeSequenceParser parser(1 << 20);
    NoOpHandler handler;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(corpus.data());
    // Warm up so buffers reach their steady size before counting.
    parser.parseBorrowed({bytes, corpus.size()}, handler);
    // Read after the warm-up, so allocations made while buffers first grow stay out of the count.
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk) {
            // A chunk edge may fall inside a sequence, so the same parser must carry its state
            // from call to call. The last chunk is cut to what remains.
            parser.parseBorrowed({bytes + at, std::min(kChunk, corpus.size() - at)}, handler);
        }
        benchmark::DoNotOptimize(handler.sink);
    }
    // Scales the count by data parsed: 96 allocations over 192 MiB would report 0.5, whatever the
    // number of iterations.
    const double mib =
        static_cast<double>(corpus.size()) * static_cast<double>(state.iterations()) / (1 << 20);
    state.counters["allocs_per_MiB"] =
        benchmark::Counter(static_cast<double>(bench::allocations() - before) / mib);
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

// Kept in a static because the library may call a benchmark several times; the text is built once,
// before any timed loop that uses it.
const std::string& plainCorpus() {
    static const std::string c = bench::plainAsciiLog();
    return c;
}
const std::string& sgrCorpus() {
    static const std::string c = bench::sgrHeavyWords();
    return c;
}
const std::string& cursorCorpus() {
    static const std::string c = cursorAddressed();
    return c;
}

void BM_ParsePlainAscii(benchmark::State& s) {
    runParser(s, plainCorpus());
}
void BM_MemcpyPlainAscii(benchmark::State& s) {
    bench::copyInChunks(s, plainCorpus());
}
void BM_ParseSgrHeavy(benchmark::State& s) {
    runParser(s, sgrCorpus());
}
void BM_MemcpySgrHeavy(benchmark::State& s) {
    bench::copyInChunks(s, sgrCorpus());
}
void BM_ParseCursorAddressed(benchmark::State& s) {
    runParser(s, cursorCorpus());
}
void BM_MemcpyCursorAddressed(benchmark::State& s) {
    bench::copyInChunks(s, cursorCorpus());
}

// Registered in pairs, so each parse figure prints directly above its memcpy figure.
BENCHMARK(BM_ParsePlainAscii);
BENCHMARK(BM_MemcpyPlainAscii);
BENCHMARK(BM_ParseSgrHeavy);
BENCHMARK(BM_MemcpySgrHeavy);
BENCHMARK(BM_ParseCursorAddressed);
BENCHMARK(BM_MemcpyCursorAddressed);

}  // namespace

BENCHMARK_MAIN();
