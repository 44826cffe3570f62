// Sixel: decode throughput (megabytes of sixel data and pixels per second)
// of a 1920 x 1080 stream beside libsixel decoding the same stream, and the
// terminal's feed throughput for sixel output against plain text.
// libsixel is linked into this benchmark alone. It decodes to palette
// indices (one byte a pixel); Tervix decodes to RGBA.
#include <benchmark/benchmark.h>
#include <sixel/sixel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tervix/core/graphics/sixel_decoder.h"
#include "tervix/core/terminal/terminal.h"

namespace {

// The picture size is used in three places that have to agree: the raster header of the stream,
// the check on each decoded result and the pixel rate.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Colour numbers run from 0 to 63. Raising this adds a definition and a full scan of each band for
// every extra colour.
constexpr int kColours = 64;

// Blocks of 30 x 30 pixels with a finer pattern on top, so that runs have many lengths. At x 60, y
// 30 the terms are 2 + 7 + 2, giving colour 11. The largest x * y is about two million, well
// inside an int.
int colourAt(int x, int y) {
    return (x / 30 + (y / 30) * 7 + (x * y / 900) % 3) % kColours;
}

// As image tools write it: per six-row band, one pass per colour with runs
// folded into repeats.
const std::string& sixelData() {
    // Built once, at the first call, and shared by the benchmarks. Each of them calls this before
    // its timed loop, so the slow encoding is not measured.
    static const std::string data = [] {
        std::string s = "\"1;1;" + std::to_string(kWidth) + ";" + std::to_string(kHeight);
        // Every colour is defined before the first band uses it, in RGB percentages from 0 to 100.
        // Colour 32 becomes "#32;2;50;73;50".
        for (int c = 0; c < kColours; ++c)
            s += "#" + std::to_string(c) + ";2;" + std::to_string(c * 100 / kColours) + ";" +
                 std::to_string((c * 37) % 101) + ";" + std::to_string(100 - c * 100 / kColours);
        std::vector<int> bits(kWidth);
        for (int band = 0; band < kHeight; band += 6) {
            bool first = true;
            for (int c = 0; c < kColours; ++c) {
                bool any = false;
                for (int x = 0; x < kWidth; ++x) {
                    int b = 0;
                    // Bit k stands for row band + k, so the top row is the lowest bit. The height
                    // test matters only when the height is not a multiple of six; 1080 gives 180
                    // whole bands.
                    for (int k = 0; k < 6 && band + k < kHeight; ++k)
                        if (colourAt(x, band + k) == c) b |= 1 << k;
                    bits[x] = b;
                    any = any || b != 0;
                }
                // A colour absent from the band gets no pass at all, not even a '$'.
                if (!any) continue;
                // '$' returns to the left edge of the same band, so the next colour is laid over
                // the earlier ones. It goes between passes, never before the first.
                if (!first) s += '$';
                first = false;
                s += "#" + std::to_string(c);
                for (int x = 0; x < kWidth;) {
                    int run = 1;
                    while (x + run < kWidth && bits[x + run] == bits[x])
                        ++run;
                    // Sixel data characters run from '?' (no pixels) to '~' (all six). Bits 0 and
                    // 1 set make 3, which is 'B'.
                    const char ch = static_cast<char>('?' + bits[x]);
                    // A repeat such as "!4B" takes three characters, so it saves space only from a
                    // run of four.
                    if (run > 3)
                        s += "!" + std::to_string(run) + ch;
                    else
                        s.append(static_cast<std::size_t>(run), ch);
                    x += run;
                }
            }
            s += '-';
        }
        return s;
    }();
    return data;
}

// A view that copies nothing: the string has to outlive it and stay unchanged.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void report(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

void BM_TervixSixelDecode(benchmark::State& state) {
    const std::string& data = sixelData();
    const std::vector<tervix::Color> defaults(256);
    // One decoder serves all iterations. It gets the sixel body alone, without the escape sequence
    // around it.
    tervix::SixelDecoder decoder;
    for (auto _ : state) {
        auto bitmap = decoder.decode(bytes(data), defaults);
        if (!bitmap || bitmap->width != kWidth || bitmap->height != kHeight)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap);
    }
    report(state, data.size());
}
BENCHMARK(BM_TervixSixelDecode)->Unit(benchmark::kMillisecond);

void BM_LibsixelDecode(benchmark::State& state) {
    // libsixel reads the whole string, introducer and terminator included.
    std::string data = "\x1bPq" + sixelData() + "\x1b\\";
    // Null functions select the library's default allocation.
    sixel_allocator_t* allocator = nullptr;
    if (SIXEL_FAILED(sixel_allocator_new(&allocator, nullptr, nullptr, nullptr, nullptr))) {
        state.SkipWithError("no allocator");
        return;
    }
    for (auto _ : state) {
        unsigned char* pixels = nullptr;
        unsigned char* palette = nullptr;
        int width = 0, height = 0, colours = 0;
        const SIXELSTATUS status = sixel_decode_raw(reinterpret_cast<unsigned char*>(data.data()),
                                                    static_cast<int>(data.size()), &pixels, &width,
                                                    &height, &palette, &colours, allocator);
        if (SIXEL_FAILED(status) || width != kWidth || height != kHeight) {
            state.SkipWithError(("libsixel decode failed: " + std::to_string(width) + " x " +
                                 std::to_string(height))
                                    .c_str());
        }
        // The decoder allocates both buffers anew on each call, so they are released inside the
        // loop and their cost is part of the timing.
        sixel_allocator_free(allocator, pixels);
        sixel_allocator_free(allocator, palette);
    }
    sixel_allocator_unref(allocator);
    report(state, data.size());
}
BENCHMARK(BM_LibsixelDecode)->Unit(benchmark::kMillisecond);

class DroppingHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

// The terminal fed the sixel image as a program writes it, against the same
// number of bytes of plain text lines.
void BM_FeedSixel(benchmark::State& state) {
    const std::string stream = "\x1bPq" + sixelData() + "\x1b\\";
    tervix::Terminal terminal(std::make_shared<DroppingHost>(), tervix::TerminalOptions{});
    for (auto _ : state)
        terminal.feedWithLock(bytes(stream));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FeedSixel)->Unit(benchmark::kMillisecond);

void BM_FeedPlainText(benchmark::State& state) {
    std::string text;
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 abcdefgh\r\n";
    // Grows by whole lines of 65 bytes, so it ends at most 64 bytes longer than the sixel body.
    // The rate uses the real size.
    while (text.size() < sixelData().size())
        text += line;
    tervix::Terminal terminal(std::make_shared<DroppingHost>(), tervix::TerminalOptions{});
    for (auto _ : state)
        terminal.feedWithLock(bytes(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FeedPlainText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
