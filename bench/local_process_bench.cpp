// Throughput of `cat` of a 256 MiB file through a local process into a
// headless terminal (80 x 24), with output parsed on the delivery queue and
// on the pipeline's reader thread, next to a raw read of the same `cat` on a
// bare pty in the same run, for the ratio. The file is lines of text of
// mixed length, written once per run into the temporary directory.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "support/posix/pty.h"
#include "support/posix/spawn.h"
#include "tervix/host/headless_terminal.h"

namespace {

constexpr std::size_t kFileBytes = 256u << 20;

const std::string& corpusFile() {
    static const std::string path = [] {
        std::string p = "/tmp/tervix-local-process-bench-" + std::to_string(::getpid());
        std::ofstream out(p, std::ios::binary);
        std::string line;
        std::size_t written = 0;
        for (int n = 0; written < kFileBytes; ++n) {
            line.assign(static_cast<std::size_t>(20 + (n * 37) % 60),
                        static_cast<char>('a' + n % 26));
            line += ' ';
            line += std::to_string(n);
            line += '\n';
            const std::size_t take = std::min(line.size(), kFileBytes - written);
            out.write(line.data(), static_cast<std::streamsize>(take));
            written += take;
        }
        std::atexit([] { std::remove(("/tmp/tervix-local-process-bench-" +
                                      std::to_string(::getpid()))
                                         .c_str()); });
        return p;
    }();
    return path;
}

// The pty adds a carriage return before every line feed; both runs count
// the file's own bytes.
void BM_RawPtyRead(benchmark::State& state) {
    const std::string& file = corpusFile();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        auto pair = posix::open_pty({80, 24});
        posix::SpawnRequest request;
        request.argv = {"/bin/cat", file};
        auto child = posix::spawn_on_pty(request, pair->slave.get());
        pair->slave.reset();
        if (!child) {
            state.SkipWithError(child.message().c_str());
            return;
        }
        for (;;) {
            const ssize_t n = ::read(pair->master.get(), buffer.data(), buffer.size());
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        (void)child->wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_HeadlessTerminalCat(benchmark::State& state) {
    const std::string& file = corpusFile();
    const bool direct = state.range(0) != 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        tervix::TerminalOptions options;
        options.cols = 80;
        options.rows = 24;
        auto host = tervix::HeadlessTerminal::create(
            nullptr, options, direct, nullptr, [&](std::optional<int>) {
                std::lock_guard lock(mutex);
                done = true;
                ended.notify_all();
            });
        host->process->startProcess("/bin/cat", {file});
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(direct ? "parsed on the reader thread" : "parsed on the delivery queue");
}

BENCHMARK(BM_RawPtyRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessTerminalCat)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
