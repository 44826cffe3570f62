// Kitty clipboard writes: how fast a program's 64 MiB write is decoded as
// its OSC 5522 chunks arrive, beside the project's Base64 decoder alone on
// the same text, and how much memory the write holds at its peak.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/clipboard/kitty_clipboard_write_transaction.h"
#include "tervix/core/terminal/terminal.h"

namespace {

using namespace tervix;

constexpr std::size_t kPayload = 64 * 1024 * 1024;
// Programs send a write's data in chunks; 4096 Base64 bytes is a common size.
constexpr std::size_t kChunk = 4096;

const std::string& payloadText() {
    static const std::string text = [] {
        std::string bytes(kPayload, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + 7);
        return base64::encode(bytes);
    }();
    return text;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The resident set's peak since the last reset, in bytes.
std::int64_t peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

std::int64_t currentResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The project's decoder alone, chunk by chunk into one buffer of the
// payload's size.
void BM_Base64DecoderAlone(benchmark::State& state) {
    const std::string& text = payloadText();
    std::string out(base64::decoded_capacity(text.size()), '\0');
    for (auto _ : state) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size(); i += kChunk) {
            const auto chunk = std::string_view(text).substr(i, kChunk);
            at += base64::decode_into(chunk, std::span<char>(out).subspan(at)).value();
        }
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_Base64DecoderAlone)->Unit(benchmark::kMillisecond);

// The same into a fresh, untouched buffer each time, as every write needs:
// the first touch of its pages is part of the cost.
void BM_Base64DecoderAloneFreshBuffer(benchmark::State& state) {
    const std::string& text = payloadText();
    for (auto _ : state) {
        std::unique_ptr<char[]> out(new char[base64::decoded_capacity(text.size())]);
        const std::span<char> buffer(out.get(), base64::decoded_capacity(text.size()));
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size(); i += kChunk) {
            const auto chunk = std::string_view(text).substr(i, kChunk);
            at += base64::decode_into(chunk, buffer.subspan(at)).value();
        }
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_Base64DecoderAloneFreshBuffer)->Unit(benchmark::kMillisecond);

// The write transaction: every chunk decoded into its representation as it
// arrives, under the 64 MiB limit, then committed.
void BM_WriteTransactionDecode(benchmark::State& state) {
    const std::string& text = payloadText();
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = currentResident();
        resetPeakResident();
        state.ResumeTiming();
        KittyClipboardWriteTransaction write;
        for (std::size_t i = 0; i < text.size(); i += kChunk) {
            if (write.append("image/png", bytesOf(std::string_view(text).substr(i, kChunk)))) {
                state.SkipWithError("the write was refused");
                return;
            }
        }
        auto content = write.commit();
        benchmark::DoNotOptimize(content);
        state.PauseTiming();
        peakRatio = static_cast<double>(peakResident() - before) / static_cast<double>(kPayload);
        content.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
    state.counters["peak_memory_over_payload"] = peakRatio;
}
BENCHMARK(BM_WriteTransactionDecode)->Unit(benchmark::kMillisecond);

// The whole road: OSC 5522 packets through the parser into the engine,
// which hands the committed write to the host.
class AcceptingHost final : public TerminalDelegate {
  public:
    std::atomic<std::size_t> written = 0;
    void send(Terminal&, std::span<const std::uint8_t>) override {}
    KittyClipboardCapabilities kittyClipboardCapabilities(Terminal&) override {
        return KittyClipboardCapabilities::all;
    }
    bool kittyClipboardRequestPermission(
        Terminal&, const KittyClipboardPermissionRequest&,
        std::function<void(KittyClipboardPermissionResult)> completion) override {
        completion(KittyClipboardPermissionResult::allow());
        return true;
    }
    bool kittyClipboardWrite(Terminal&, KittyClipboardLocation,
                             const KittyClipboardWriteContent& content,
                             std::function<void(KittyClipboardWriteResult)> completion) override {
        written = content.representations.empty() ? 0 : content.representations[0].data.size();
        completion(KittyClipboardWriteResult::success);
        return true;
    }
};

void BM_WriteThroughTheTerminal(benchmark::State& state) {
    const std::string& text = payloadText();
    std::string stream = "\x1b]5522;type=write\x1b\\";
    const std::string head =
        "\x1b]5522;type=wdata:mime=" + KittyClipboardBase64Decoder::encode("image/png") + ";";
    for (std::size_t i = 0; i < text.size(); i += kChunk)
        stream += head + text.substr(i, kChunk) + "\x1b\\";
    stream += "\x1b]5522;type=wdata\x1b\\";
    auto host = std::make_shared<AcceptingHost>();
    TerminalOptions options;
    options.kittyClipboardPolicy = KittyClipboardPolicy::all;
    Terminal terminal(host, options);
    for (auto _ : state) {
        terminal.terminalLock().withLock([&] { terminal.feed(std::string_view(stream)); });
        KittyClipboardProtocol* protocol =
            terminal.terminalLock().withLock([&] { return &terminal.kittyClipboardProtocol(); });
        while (host->written != kPayload)
            protocol->waitUntilIdle();
        host->written = 0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_WriteThroughTheTerminal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
