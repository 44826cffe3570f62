// Base64 throughput: the daemon encodes every output chunk and decodes every
// input frame, so both directions run once per message.
#include <benchmark/benchmark.h>

#include <string>

#include "support/base64.h"

namespace {

std::string sample(std::size_t size) {
    std::string bytes(size, '\0');
    // As 131 is odd, the pattern passes through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    return bytes;
}

void BM_Encode(benchmark::State& state) {
    const std::string bytes = sample(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the string's capacity, so later rounds time the encoding rather than the
        // growth of the buffer.
        out.clear();
        base64::encode_append(bytes, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Encode)->Arg(64)->Arg(8192);

void BM_DecodeInto(benchmark::State& state) {
    const std::string text = base64::encode(sample(static_cast<std::size_t>(state.range(0))));
    // Sized once for the whole text, outside the timed loop, and overwritten by each round.
    std::string buffer(base64::decoded_capacity(text.size()), '\0');
    for (auto _ : state) {
        auto written = base64::decode_into(text, buffer);
        benchmark::DoNotOptimize(written);
    }
    // Counts the base64 text read, about a third more than the bytes it decodes to, whereas
    // BM_Encode counts the raw bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeInto)->Arg(64)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
