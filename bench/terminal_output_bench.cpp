// A pane's output path end to end: a program writes a large file to its
// terminal, and the daemon reads it, filters it, keeps it in the replay
// buffer and broadcasts it to one client. Beside it, the same program read
// straight from a pseudo-terminal: the ratio of the two is the daemon's cost.
//
//   terminal_output_bench [--size_mib=N] [benchmark flags]   (64 MiB by default)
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
#include "daemon/pty.h"
#include "support/posix/pty.h"
#include "support/posix/spawn.h"

namespace {

std::size_t g_size = 64u << 20;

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

// `cat` of the file on a fresh pseudo-terminal, read by this thread.
void BM_PtyStraight(benchmark::State& state) {
    const std::string& file = output_file();
    std::vector<char> buffer(pty::kReadSize);
    std::uint64_t total = 0;
    for (auto _ : state) {
        auto pair = posix::open_pty({80, 24});
        if (!pair) {
            state.SkipWithError(pair.message().c_str());
            return;
        }
        posix::SpawnRequest request{{"cat", file}, {"PATH=/usr/bin:/bin"}, std::nullopt};
        auto child = posix::spawn_on_pty(request, pair->slave.get());
        if (!child) {
            state.SkipWithError(child.message().c_str());
            return;
        }
        pair->slave.reset();
        for (;;) {
            const ssize_t n = ::read(pair->master.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            total += static_cast<std::uint64_t>(n);
        }
        (void)child->wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_PtyStraight)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through a pane: reader, output filter, replay buffer, broadcast,
// one receiver decoding nothing but counting messages.
void BM_PaneOutput(benchmark::State& state) {
    const std::string& file = output_file();
    auto terms = pty::Terminals::create();
    std::uint64_t total = 0, messages = 0, missed = 0;
    double steady_allocations = 0, steady_messages = 0;
    for (auto _ : state) {
        auto rx = terms->subscribe();
        auto id = terms->spawn(80, 24, std::nullopt, std::vector<std::string>{"cat", file}, false);
        if (!id) {
            state.SkipWithError(id.message().c_str());
            return;
        }
        // Allocations are counted between the 5000th output message (once
        // the broadcast's boxes and message texts are recycled) and the last.
        std::uint64_t count = 0, marked_at = 0, mark = 0, last_allocs = 0, last_count = 0;
        for (;;) {
            auto got = rx.receive();
            if (got.status == support::ReceiveStatus::lagged) {
                missed += got.missed;
                continue;
            }
            if (!got.has_item()) break;
            const std::string& text = got.item->text();
            if (text.starts_with("{\"data\"")) {
                ++count;
                if (count == 5000) {
                    mark = bench::allocations();
                    marked_at = count;
                }
                last_allocs = bench::allocations();
                last_count = count;
                const auto end = text.find("\"end\":");
                total = std::strtoull(text.c_str() + end + 6, nullptr, 10);
            } else if (text.find("\"exited\"") != std::string::npos) {
                break;
            }
        }
        messages += count;
        if (marked_at) {
            steady_allocations += static_cast<double>(last_allocs - mark);
            steady_messages += static_cast<double>(last_count - marked_at);
        }
        state.PauseTiming();
        terms->wait_threads();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total) *
                            static_cast<std::int64_t>(state.iterations()));
    state.counters["chunks"] =
        static_cast<double>(messages) / static_cast<double>(state.iterations());
    state.counters["missed"] = static_cast<double>(missed);
    if (steady_messages > 0)
        state.counters["allocs_per_chunk"] = steady_allocations / steady_messages;
}
BENCHMARK(BM_PaneOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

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
