// Kitty graphics: megabytes per second of transmit-and-display (APC G with a
// Base64 payload, decoded, stored and placed) for a 1000 x 1000 PNG and for
// zlib-compressed raw RGBA, beside bare libpng and zlib decoding the same
// data; and the peak resident size of a child process refusing each kind of
// hostile image.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tervix/core/terminal/terminal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The control strings below spell this size out as s=1000,v=1000, so a new value here has to be
// carried into them too.
constexpr std::uint32_t kSide = 1000;

// Drops whatever the terminal sends back and reports a fixed cell of 9 x 18 pixels, so a put of 40
// columns by 20 rows covers 360 x 360 pixels.
class Sink : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
    std::optional<tervix::CellPixelSize> cellSizeInPixels(tervix::Terminal&) override {
        return tervix::CellPixelSize{9, 18};
    }
};

// A picture-like image: smooth gradients with some texture, so neither
// compressor meets only zeros.
Bytes pixels() {
    Bytes rgba(std::size_t{kSide} * kSide * 4);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // Unsigned arithmetic wraps by definition, and the fixed seed gives the same image on
            // each run. The texture is taken from bits 16 to 18 because the low bits of such a
            // generator repeat after a few steps.
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* p = &rgba[(std::size_t{y} * kSide + x) * 4];
            // The gradient reaches 249 at x = 999 and the noise adds up to 7, so a sum of 256
            // wraps to 0 in the cast.
            p[0] = static_cast<std::uint8_t>(x / 4 + ((noise >> 16) & 7));
            p[1] = static_cast<std::uint8_t>(y / 4);
            p[2] = static_cast<std::uint8_t>((x + y) / 8);
            p[3] = 255;
        }
    return rgba;
}

// PNG stores its integers with the highest byte first: 1000 becomes 00 00 03 E8.
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, which is why the
// two are joined in one buffer first. Empty data is valid and gives a length of 0, as IEND needs.
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

Bytes compressed(const Bytes& data, int level) {
    // Enters compress2 as the buffer's capacity, zlib's worst case for this input, and comes back
    // as the length written, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// Expects exactly kSide rows of kSide RGBA pixels.
Bytes pngOf(const Bytes& rgba) {
    Bytes lines;
    lines.reserve(rgba.size() + kSide);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        // Each row starts with its filter type, 0 for none. The stream before compression is
        // therefore 1000 x 4001 = 4,001,000 bytes, the amount reserved above.
        lines.push_back(0);
        lines.insert(lines.end(), rgba.begin() + std::size_t{y} * kSide * 4,
                     rgba.begin() + std::size_t{y + 1} * kSide * 4);
    }
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32(ihdr, kSide);
    put32(ihdr, kSide);
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing. With the two sizes this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", compressed(lines, 6));
    chunk(out, "IEND", {});
    return out;
}

// The order of the members matters: they are initialised as declared, and the last two read rgba.
struct Data {
    Bytes rgba = pixels();
    Bytes png = pngOf(rgba);
    Bytes zlibRgba = compressed(rgba, 6);
};

// Built on the first call and shared afterwards. The benchmarks call it outside their timed loops,
// so making the images is not measured.
const Data& data() {
    static const Data d;
    return d;
}

std::string command(const std::string& control, const Bytes& payload) {
    std::string out = "\x1b_G" + control + ";";
    base64::encode_append(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), out);
    return out + "\x1b\\";
}

// The span only points into the string, which must outlive its use.
std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

tervix::TerminalOptions options() {
    tervix::TerminalOptions o;
    o.cols = 120;
    o.rows = 40;
    return o;
}

void transmitAndDisplay(benchmark::State& state, const std::string& control, const Bytes& payload) {
    const auto host = std::make_shared<Sink>();
    tervix::Terminal terminal(host, options());
    // The cursor goes home first, so every put lands at the same cells.
    const std::string bytes = "\x1b[H" + command(control, payload);
    for (auto _ : state)
        terminal.feedWithLock(asBytes(bytes));
    // Counts the payload as compressed, before Base64, which is also what the bare libpng and zlib
    // runs count, so the rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
    state.counters["images/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TransmitPng1000(benchmark::State& state) {
    // q=2 suppresses the replies, and the put of 40 x 20 cells fits the 120 x 40 screen from the
    // home position.
    transmitAndDisplay(state, "a=T,f=100,i=1,q=2,c=40,r=20", data().png);
}
BENCHMARK(BM_TransmitPng1000)->Unit(benchmark::kMillisecond);

void BM_BareLibpng1000(benchmark::State& state) {
    const Bytes& png = data().png;
    Bytes out(std::size_t{kSide} * kSide * 4);
    for (auto _ : state) {
        // A fresh struct for each pass, since reading the header allocates state in it and
        // finishing the read frees that. The format is set between the two calls because the first
        // one fills it in from the file.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(png.size()));
}
BENCHMARK(BM_BareLibpng1000)->Unit(benchmark::kMillisecond);

void BM_BareLibpngFreshBuffer1000(benchmark::State& state) {
    const Bytes& png = data().png;
    for (auto _ : state) {
        // Allocating, zeroing and freeing 4,000,000 bytes are part of the time here, unlike in the
        // run above.
        Bytes out(std::size_t{kSide} * kSide * 4);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(png.size()));
}
BENCHMARK(BM_BareLibpngFreshBuffer1000)->Unit(benchmark::kMillisecond);

void BM_TransmitZlibRgba1000(benchmark::State& state) {
    transmitAndDisplay(state, "a=T,f=32,s=1000,v=1000,o=z,i=1,q=2,c=40,r=20", data().zlibRgba);
}
BENCHMARK(BM_TransmitZlibRgba1000)->Unit(benchmark::kMillisecond);

// The same stream with graphics switched off: what collecting the APC
// string costs the parser, before any decoding.
void BM_CollectOnlyZlibRgba1000(benchmark::State& state) {
    tervix::TerminalOptions o = options();
    o.kittyGraphics.storageLimitBytesPerScreen = 0;
    const auto host = std::make_shared<Sink>();
    tervix::Terminal terminal(host, o);
    const std::string bytes = command("a=T,f=32,s=1000,v=1000,o=z,i=1,q=2", data().zlibRgba);
    for (auto _ : state)
        terminal.feedWithLock(asBytes(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data().zlibRgba.size()));
}
BENCHMARK(BM_CollectOnlyZlibRgba1000)->Unit(benchmark::kMillisecond);

void BM_BareZlib1000(benchmark::State& state) {
    const Bytes& z = data().zlibRgba;
    Bytes out(std::size_t{kSide} * kSide * 4);
    for (auto _ : state) {
        // Capacity going in, decoded length coming out, so it is set again for each pass.
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(z.size()));
}
BENCHMARK(BM_BareZlib1000)->Unit(benchmark::kMillisecond);

// As a new image needs: a fresh output buffer every time.
void BM_BareZlibFreshBuffer1000(benchmark::State& state) {
    const Bytes& z = data().zlibRgba;
    for (auto _ : state) {
        Bytes out(std::size_t{kSide} * kSide * 4);
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(z.size()));
}
BENCHMARK(BM_BareZlibFreshBuffer1000)->Unit(benchmark::kMillisecond);

// Peak resident size of a child that feeds the command to a fresh terminal.
long peakKilobytesRefusing(const std::string& bytes) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither returns into the benchmark loop nor runs the
    // exit handlers and flushes the output buffers it inherited.
    if (pid == 0) {
        const auto host = std::make_shared<Sink>();
        tervix::Terminal terminal(host, options());
        terminal.feedWithLock(asBytes(bytes));
        ::_exit(0);
    }
    int status = 0;
    // wait4 reports this one child; RUSAGE_CHILDREN would give the largest child so far and hide a
    // smaller one after it. On Linux the figure is in KiB and includes resident pages inherited at
    // the fork, such as the command string.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

Bytes zeros(std::size_t n) {
    // Parentheses are needed: braces would make a vector of the two elements n and 0.
    return Bytes(n, 0);
}

void refusal(benchmark::State& state, const std::function<std::string()>& make) {
    // Built in the parent before the fork, so the work buffers of make are not allocated in the
    // child being measured.
    const std::string bytes = make();
    long peak = 0;
    for (auto _ : state)
        peak = peakKilobytesRefusing(bytes);
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_RefusePngBomb(benchmark::State& state) {
    refusal(state, [] {
        // A 10,000 x 10,000 header with the pixel data of 1000 x 1000.
        Bytes png = data().png;
        // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at
        // 16 and the height at 20. 10,000 is 0x2710, written into the low two bytes of each.
        png[16 + 2] = 0x27, png[16 + 3] = 0x10, png[20 + 2] = 0x27, png[20 + 3] = 0x10;
        png[16] = png[17] = png[20] = png[21] = 0;
        return command("a=T,f=100,i=1", png);
    });
}
// One child gives the peak; without the fixed count the library would repeat the run to fill its
// minimum time.
BENCHMARK(BM_RefusePngBomb)->Iterations(1);

void BM_RefuseZlibBomb(benchmark::State& state) {
    refusal(state, [] {
        // The control data promises 1000 x 1000 x 4 = 4,000,000 bytes, but the stream inflates to
        // fifty times that.
        return command("a=T,f=32,s=1000,v=1000,o=z,i=1", compressed(zeros(200'000'000), 9));
    });
}
BENCHMARK(BM_RefuseZlibBomb)->Iterations(1);

// The reverse case: 400,000,000 bytes are declared and the stream holds only 1000, so the cost to
// watch is memory taken on the strength of the declared size.
void BM_RefuseOverQuotaRaw(benchmark::State& state) {
    refusal(state,
            [] { return command("a=T,f=32,s=10000,v=10000,o=z,i=1", compressed(zeros(1000), 9)); });
}
BENCHMARK(BM_RefuseOverQuotaRaw)->Iterations(1);

void BM_RefuseMillionPlacements(benchmark::State& state) {
    refusal(state, [] {
        // Stores a single RGB pixel, three bytes, for the puts below to refer to.
        std::string bytes = command("a=t,f=24,s=1,v=1,i=1,q=2", zeros(3));
        // The puts carry no placement id, so by the protocol each asks for a new placement, and
        // C=1 leaves the cursor where it is. At 20 bytes each they make a string of about 20 MB,
        // which is part of the reported peak.
        for (int i = 0; i < 1'000'000; ++i)
            bytes += "\x1b_Ga=p,i=1,C=1,q=2\x1b\\";
        return bytes;
    });
}
BENCHMARK(BM_RefuseMillionPlacements)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
