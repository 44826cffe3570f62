// A pane's output path end to end: a program writes a large file to its
// terminal, and the daemon reads it, filters it, keeps it in the replay
// buffer and broadcasts it to one client. Beside it, the same program read
// straight from a pseudo-terminal: the ratio of the two is the daemon's cost.
// The receiver only counts: each connection writes an output message's text
// itself, which daemon_socket_bench measures.
//
//   terminal_output_bench [--size_mib=N] [benchmark flags]   (256 MiB by default)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "daemon/terminals/pty.h"
#include "support/posix/pty.h"
#include "support/posix/spawn.h"
#include "support/result.h"

namespace {

std::size_t g_size = 256u << 20;

// Log-like lines, written once per run.
const std::string& output_file() {
    static const std::string path = bench::writeLogFile("orvane-output-bench", g_size);
    return path;
}

struct RemoveFile {
    ~RemoveFile() {
        if (g_size) std::filesystem::remove(output_file());
    }
};

using Clock = std::chrono::steady_clock;

// `cat` of the file on a fresh pseudo-terminal, read by this thread; the
// bytes read.
Result<std::uint64_t> cat_straight(const std::string& file, std::vector<char>& buffer) {
    auto pair = posix::open_pty({80, 24});
    if (!pair) return fail(pair.message());
    posix::SpawnRequest request{{"cat", file}, {"PATH=/usr/bin:/bin"}, std::nullopt};
    auto child = posix::spawn_on_pty(request, pair->slave.get());
    if (!child) return fail(child.message());
    pair->slave.reset();
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(pair->master.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    (void)child->wait();
    return total;
}

struct PaneRun {
    std::uint64_t bytes = 0;
    std::uint64_t messages = 0;
    std::uint64_t missed = 0;
    // Allocations and messages from the 5000th output message (once the
    // broadcast's boxes and message texts are recycled) to the last.
    std::uint64_t steady_allocations = 0;
    std::uint64_t steady_messages = 0;
};

// The same `cat` through a pane: reader, output filter, replay buffer,
// broadcast, one receiver decoding nothing but counting messages.
Result<PaneRun> cat_through_pane(pty::Terminals& terms, const std::string& file) {
    auto rx = terms.subscribe();
    auto id = terms.spawn(80, 24, std::nullopt, std::vector<std::string>{"cat", file}, false);
    if (!id) return fail(id.message());
    PaneRun run;
    std::uint64_t mark = 0, marked_at = 0, last_allocs = 0;
    for (;;) {
        auto got = rx.receive();
        if (got.status == support::ReceiveStatus::lagged) {
            run.missed += got.missed;
            continue;
        }
        if (!got.has_item()) break;
        const pty::Message& message = *got.item;
        if (message.is_output()) {
            ++run.messages;
            if (run.messages == 5000) {
                mark = bench::allocations();
                marked_at = run.messages;
            }
            last_allocs = bench::allocations();
            run.bytes = message.end();
        } else if (message.given_text().find("\"exited\"") != std::string_view::npos) {
            break;
        }
    }
    if (marked_at) {
        run.steady_allocations = last_allocs - mark;
        run.steady_messages = run.messages - marked_at;
    }
    terms.wait_threads();
    return run;
}

// Each iteration reads the file straight from a pseudo-terminal and then
// through a pane, so both see the same state of the machine; the pane's
// figure is the benchmark's, the straight one and the ratio are counters.
void BM_PaneOutput(benchmark::State& state) {
    const std::string& file = output_file();
    auto terms = pty::Terminals::create();
    std::vector<char> buffer(pty::kReadSize);
    double straight_seconds = 0, pane_seconds = 0;
    std::uint64_t straight_bytes = 0, pane_bytes = 0, messages = 0, missed = 0;
    std::uint64_t steady_allocations = 0, steady_messages = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto straight = cat_straight(file, buffer);
        const auto t1 = Clock::now();
        auto pane = cat_through_pane(*terms, file);
        const auto t2 = Clock::now();
        if (!straight || !pane) {
            state.SkipWithError(!straight ? straight.message().c_str() : pane.message().c_str());
            return;
        }
        straight_seconds += std::chrono::duration<double>(t1 - t0).count();
        pane_seconds += std::chrono::duration<double>(t2 - t1).count();
        straight_bytes += *straight;
        pane_bytes += pane->bytes;
        messages += pane->messages;
        missed += pane->missed;
        steady_allocations += pane->steady_allocations;
        steady_messages += pane->steady_messages;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double straight_mbps = static_cast<double>(straight_bytes) / straight_seconds / 1e6;
    const double pane_mbps = static_cast<double>(pane_bytes) / pane_seconds / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(pane_bytes));
    state.counters["pty_MBps"] = straight_mbps;
    state.counters["pane_MBps"] = pane_mbps;
    state.counters["of_pty"] = pane_mbps / straight_mbps;
    state.counters["chunks"] =
        static_cast<double>(messages) / static_cast<double>(state.iterations());
    state.counters["missed"] = static_cast<double>(missed);
    if (steady_messages > 0) {
        state.counters["allocs_per_chunk"] =
            static_cast<double>(steady_allocations) / static_cast<double>(steady_messages);
    }
}
BENCHMARK(BM_PaneOutput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--size_mib=")) {
            g_size = std::strtoull(argv[i] + 11, nullptr, 10) << 20;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    RemoveFile remove;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
