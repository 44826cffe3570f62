// The buffer's print paths on a 200 x 60 screen whose 1000-line scrollback is
// full: every wrap past the bottom recycles the oldest line. Reports bytes
// per second and heap allocations per MiB printed (0 expected in steady state).
//
// Run: cmake --preset release && cmake --build --preset release --target buffer_bench
//      && build/release/bench/buffer_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/buffer/buffer.h"

namespace {

using namespace tervix;

constexpr int kCols = 200;
constexpr int kRows = 60;
constexpr int kScrollback = 1000;
constexpr std::size_t kChunk = 64 * 1024;

std::unique_ptr<Buffer> fullBuffer() {
    auto buffer = std::make_unique<Buffer>(kCols, kRows, 8, kScrollback);
    buffer->fillViewportRows();
    const std::vector<std::uint8_t> row(kCols, 'x');
    for (int i = 0; i < kRows + kScrollback + 1; ++i)
        (void)buffer->insertAsciiRun(row, 0, 0);
    return buffer;
}

void reportBytes(benchmark::State& state, std::uint64_t before, std::size_t bytesPerIteration) {
    const double bytes =
        static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocs_per_MiB"] = benchmark::Counter(
        static_cast<double>(bench::allocations() - before) / (bytes / (1024.0 * 1024.0)));
}

// Unbroken text that wraps at every row.
void BM_AsciiRunWrapping(benchmark::State& state) {
    auto buffer = fullBuffer();
    std::vector<std::uint8_t> text(kChunk);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>('!' + i % 90);
    const auto before = bench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer->insertAsciiRun(text, 3, 0));
        benchmark::ClobberMemory();
    }
    reportBytes(state, before, text.size());
}
BENCHMARK(BM_AsciiRunWrapping);

// Log-like lines of 40 to 120 characters, each ended the way a line feed and
// carriage return would end it.
void BM_AsciiRunShortLines(benchmark::State& state) {
    auto buffer = fullBuffer();
    std::vector<std::vector<std::uint8_t>> lines;
    std::size_t total = 0;
    for (int i = 0; total < kChunk; ++i) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(40 + (i * 37) % 80));
        for (std::size_t j = 0; j < line.size(); ++j)
            line[j] = static_cast<std::uint8_t>('a' + (i + j) % 26);
        total += line.size() + 2;
        lines.push_back(std::move(line));
    }
    const auto before = bench::allocations();
    for (auto _ : state) {
        for (const auto& line : lines) {
            benchmark::DoNotOptimize(buffer->insertAsciiRun(line, 0, 0));
            buffer->setX(0);
            if (buffer->y() == buffer->scrollBottom()) {
                buffer->scroll(false);
            } else {
                buffer->setY(buffer->y() + 1);
            }
        }
        benchmark::ClobberMemory();
    }
    reportBytes(state, before, total);
}
BENCHMARK(BM_AsciiRunShortLines);

// Wide characters written as one run per chunk.
void BM_WideScalarRun(benchmark::State& state) {
    auto buffer = fullBuffer();
    std::vector<std::uint32_t> text(kChunk / 4);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = 0x4E00 + static_cast<std::uint32_t>(i % 500);
    const auto before = bench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer->insertScalarRun(text, 2, 0, 0));
        benchmark::ClobberMemory();
    }
    // Three bytes of UTF-8 per character.
    reportBytes(state, before, text.size() * 3);
}
BENCHMARK(BM_WideScalarRun);

}  // namespace

BENCHMARK_MAIN();
