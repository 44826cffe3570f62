// Frame decoding throughput over a stream of typical terminal-message frames,
// fed in reads that either hold whole frames or cut every frame in two, with
// the heap allocations per frame beside it (steady state should show none).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/allocation_counter.h"
#include "daemon/protocol/frame_codec.h"

namespace {

std::string stream_of(std::size_t frames, std::size_t payload_size) {
    std::string payload = R"({"type":"input","terminal":"t1","data":")";
    payload.append(payload_size > payload.size() + 2 ? payload_size - payload.size() - 2 : 0, 'A');
    payload += "\"}";
    std::string stream;
    for (std::size_t i = 0; i < frames; ++i)
        (void)protocol::append_frame(payload, stream);
    return stream;
}

// range(0): payload size; range(1): read size (0: the whole stream at once).
void BM_DecodeFrames(benchmark::State& state) {
    constexpr std::size_t kFrames = 256;
    const std::string stream = stream_of(kFrames, static_cast<std::size_t>(state.range(0)));
    const std::size_t read =
        state.range(1) ? static_cast<std::size_t>(state.range(1)) : stream.size();
    protocol::FrameDecoder decoder;
    std::size_t seen = 0;
    auto pass = [&] {
        for (std::size_t at = 0; at < stream.size(); at += read) {
            std::string_view input = std::string_view(stream).substr(at, read);
            while (decoder.decode(input) == protocol::FrameDecoder::Status::Frame) {
                benchmark::DoNotOptimize(decoder.frame().data());
                ++seen;
            }
        }
    };
    pass();  // warm the gathering buffer
    const std::uint64_t before = bench::allocations();
    for (auto _ : state)
        pass();
    const std::uint64_t allocated = bench::allocations() - before;
    const auto frames = static_cast<double>(state.iterations() * kFrames);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / frames;
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_DecodeFrames)
    ->Args({64, 0})
    ->Args({4096, 0})
    ->Args({64, 37})
    ->Args({4096, 1500})
    ->Args({65536, 16384});

}  // namespace

BENCHMARK_MAIN();
