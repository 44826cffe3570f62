// Output filter throughput: every byte a pane prints passes through it, in
// reads of at most 8192 bytes. The stream mixes plain text, colour codes,
// titles, bells and status reports the way an agent's output does.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "daemon/terminals/output_filter.h"

namespace {

constexpr std::size_t kStreamSize = 64u << 20;
constexpr std::size_t kChunk = 8192;

const std::string& mixed_stream() {
    static const std::string stream = [] {
        std::string s;
        s.reserve(kStreamSize + 4096);
        std::size_t line = 0;
        while (s.size() < kStreamSize) {
            ++line;
            s += "\x1b[32m";
            s += std::to_string(line);
            s += "\x1b[0m  compiling module ";
            s += std::to_string(line * 7919 % 1000);
            s += " of the build, warnings: none\r\n";
            if (line % 50 == 0) s += "\x1b]0;agent: step " + std::to_string(line) + "\x07";
            if (line % 200 == 0) s += "\x1b]7501;id=agent;state=working;progress=42\x1b\\";
            if (line % 500 == 0) s += "\x07\x1b]133;A\x07$ ";
        }
        s.resize(kStreamSize);
        return s;
    }();
    return stream;
}

void BM_FilterMixedStream(benchmark::State& state) {
    const std::string_view stream = mixed_stream();
    osc7501::Filter filter;
    osc7501::Output out;
    std::size_t actions = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kChunk) {
            filter.feed(stream.substr(at, kChunk), out);
            actions += out.actions.size();
            benchmark::DoNotOptimize(out.bytes.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.counters["actions"] =
        benchmark::Counter(static_cast<double>(actions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterMixedStream)->Unit(benchmark::kMillisecond);

// Plain text only: the run-copying path alone, the ceiling for the above.
void BM_FilterPlainText(benchmark::State& state) {
    std::string text;
    while (text.size() < kChunk)
        text += "plain output without any escape sequence at all, line after line\r\n";
    text.resize(kChunk);
    osc7501::Filter filter;
    osc7501::Output out;
    for (auto _ : state) {
        filter.feed(text, out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunk));
}
BENCHMARK(BM_FilterPlainText);

}  // namespace

BENCHMARK_MAIN();
