// Broadcast fan-out: one sender, four receivers, as the daemon's terminal and
// event broadcasts run. Items per second counts items sent; "delivered" is the
// share of them the receivers took (the rest they lost by lagging), and
// "allocs/item" the heap allocations per item sent in steady state.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/allocation_counter.h"
#include "support/broadcast.h"
#include "support/broadcast_async.h"

namespace {

using support::BroadcastReceiver;
using support::BroadcastSender;
using support::ReceiveStatus;

constexpr int kReceivers = 4;
constexpr std::size_t kCapacity = 4096;

enum class Mode { blocking, polled, awaited };

struct Tally {
    std::atomic<std::uint64_t> items{0};
};

template <typename T>
void receive_all(BroadcastReceiver<T>& rx, Mode mode, Tally& tally) {
    std::uint64_t items = 0;
    if (mode == Mode::awaited) {
        asio::io_context io(1);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                for (;;) {
                    // Take what is there before suspending, as a busy consumer would.
                    auto got = rx.try_receive();
                    if (got.status == ReceiveStatus::empty) {
                        got = co_await support::async_receive(rx, asio::use_awaitable);
                    }
                    if (got.status == ReceiveStatus::closed) co_return;
                    if (got.has_item()) ++items;
                }
            },
            asio::detached);
        io.run();
    } else {
        for (;;) {
            auto got = mode == Mode::blocking ? rx.receive() : rx.try_receive();
            if (got.status == ReceiveStatus::closed) break;
            if (got.has_item()) ++items;
        }
    }
    tally.items += items;
}

template <typename T, typename Make>
void fan_out(benchmark::State& state, Make make) {
    const auto mode = static_cast<Mode>(state.range(0));
    std::optional<BroadcastSender<T>> tx(std::in_place, kCapacity);
    std::vector<BroadcastReceiver<T>> receivers;
    for (int i = 0; i < kReceivers; ++i)
        receivers.push_back(tx->subscribe());
    Tally tally;
    std::vector<std::thread> threads;
    for (auto& rx : receivers)
        threads.emplace_back([&rx, mode, &tally] { receive_all(rx, mode, tally); });

    // Warm up so the box pool and the ring are in their steady state.
    for (std::size_t i = 0; i < 2 * kCapacity; ++i)
        tx->send(make(i));
    const std::uint64_t before = bench::allocations();
    std::uint64_t sent = 0;
    for (auto _ : state)
        tx->send(make(sent++));
    const std::uint64_t allocated = bench::allocations() - before;
    tx.reset();
    for (auto& t : threads)
        t.join();

    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.counters["allocs/item"] = static_cast<double>(allocated) / static_cast<double>(sent);
    state.counters["delivered"] = static_cast<double>(tally.items.load()) /
                                  static_cast<double>(kReceivers * (sent + 2 * kCapacity));
}

void BM_FanOutInts(benchmark::State& state) {
    fan_out<int>(state, [](std::size_t i) { return static_cast<int>(i); });
}

// Short text messages like the terminal broadcast's; the string's own buffer
// is the one allocation an item of this kind needs.
void BM_FanOutText(benchmark::State& state) {
    fan_out<std::string>(state, [](std::size_t i) {
        std::string text;
        text.reserve(96);
        text += R"({"data":"aGVsbG8gd29ybGQ=","end":)";
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
        text += R"(,"terminal":"t1","type":"output"})";
        return text;
    });
}

void modes(benchmark::internal::Benchmark* b) {
    b->ArgName("mode(0=blocking,1=polled,2=awaited)");
    for (Mode m : {Mode::blocking, Mode::polled, Mode::awaited})
        b->Arg(static_cast<int>(m));
    b->UseRealTime();
}

BENCHMARK(BM_FanOutInts)->Apply(modes);
BENCHMARK(BM_FanOutText)->Apply(modes);

}  // namespace

BENCHMARK_MAIN();
