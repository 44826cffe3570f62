// Terminal lock cost: every feed, frame and host call takes it, so an
// uncontended pair must stay a few bookkeeping stores; the contended case
// shows what the FIFO hand-over costs between two threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "tervix/core/terminal/terminal_lock.h"

namespace {

void BM_UncontendedLockUnlock(benchmark::State& state) {
    tervix::TerminalLock lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UncontendedLockUnlock);

void BM_ContendedWithLock(benchmark::State& state) {
    static tervix::TerminalLock lock;
    static long counter = 0;
    for (auto _ : state) {
        lock.withLock([] { benchmark::DoNotOptimize(++counter); });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContendedWithLock)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
