// Output for panes that have no view: 200 panes each printing 2 MiB go
// through the app's own path (frame decoding, message decoding, routing into
// the held-output buffers). Prints the throughput, the bytes held, and the
// process's resident memory grown over the run, against the total cap.
#include <benchmark/benchmark.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/core/client/daemon_link.h"
#include "app/core/client/frame_decoder.h"
#include "app/core/client/msg.h"
#include "app/core/panes/terminal_store.h"

namespace {

struct NoDaemon : app::DaemonLink {
    void request(app::JSONValue::Object, ReplyHandler) override {}
    void snapshot(SnapshotHandler) override {}
    void send(const app::Msg&) override {}
};

// Resident and peak resident memory of this process, in bytes.
std::pair<double, double> residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) * 1024;
    }
    return {rss, peak};
}

void BM_ViewlessPanesPrinting(benchmark::State& state) {
    const int panes = static_cast<int>(state.range(0));
    const std::size_t perPane = static_cast<std::size_t>(state.range(1)) << 20;
    constexpr std::size_t kChunk = 16 * 1024;  // about what one daemon read pushes

    std::vector<std::string> frames;
    std::set<std::string> blocks;
    for (int p = 0; p < panes; ++p) {
        app::Msg out;
        out.type = "output";
        out.terminal = "pane-" + std::to_string(p);
        out.data = std::string(kChunk, static_cast<char>('a' + p % 26));
        out.end = kChunk;
        frames.push_back(app::FrameDecoder::frame(out.encode().value()));
        blocks.insert(*out.terminal);
    }

    double heldBytes = 0, rssGrowth = 0, peakGrowth = 0;
    for (auto _ : state) {
        NoDaemon daemon;
        app::TerminalStore store(daemon, [](const std::string&) { return nullptr; });
        store.sync(blocks, blocks);  // every pane is a running block of a workspace
        app::FrameDecoder decoder;
        const auto [rssBefore, peakBefore] = residentBytes();
        for (std::size_t sent = 0; sent < perPane; sent += kChunk) {
            for (const std::string& frame : frames) {
                auto payloads = decoder.push(frame);
                for (const std::string& payload : payloads.value()) {
                    auto msg = app::Msg::decode(payload);
                    store.receive(*msg->terminal, *msg->data, msg->end);
                }
            }
        }
        const auto [rssAfter, peakAfter] = residentBytes();
        heldBytes = static_cast<double>(store.pendingOutput().totalBytes());
        rssGrowth = rssAfter - rssBefore;
        peakGrowth = peakAfter - peakBefore;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * panes *
                            static_cast<std::int64_t>(perPane));
    state.counters["held_MiB"] = heldBytes / (1 << 20);
    state.counters["cap_MiB"] = static_cast<double>(app::PendingOutput::kTotal) / (1 << 20);
    state.counters["rss_growth_MiB"] = rssGrowth / (1 << 20);
    state.counters["peak_rss_growth_MiB"] = peakGrowth / (1 << 20);
}
BENCHMARK(BM_ViewlessPanesPrinting)->Args({200, 2})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
