// Find-in-terminal and link hovering. findNext walks 10,000 lines to their
// only match, with the row texts built afresh (cold) or taken from the cache
// (warm); a hover asks for the link under a cell as the view does on every
// pointer move, also in the middle of one logical line of 1 KB, 1 MB and
// 20 MB. Items are lines searched or hovers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "bench/allocation_counter.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/terminal/terminal.h"

namespace {

constexpr int kLines = 10000;

struct Host : tervix::TerminalDelegate {
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

std::unique_ptr<tervix::Terminal> makeTerminal(int scrollback) {
    tervix::TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = scrollback;
    static auto host = std::make_shared<Host>();
    return std::make_unique<tervix::Terminal>(host, options);
}

// 10,000 lines of log-like text, some wrapping, the term only on the last.
std::unique_ptr<tervix::Terminal> searchTerminal() {
    auto terminal = makeTerminal(kLines);
    std::string text;
    for (int i = 0; i < kLines - 1; ++i) {
        text += "2026-12-15 10:00:" + std::to_string(i % 60) + " worker " + std::to_string(i) +
                " processed request /api/items/" + std::to_string(i * 7) + " in 12ms";
        if (i % 10 == 0) text += " with a long trailing note that wraps onto the next row";
        text += "\r\n";
    }
    text += "the only needle is here";
    terminal->feedWithLock(std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size()));
    return terminal;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations()));
}

void BM_FindNextColdCache(benchmark::State& state) {
    auto terminal = searchTerminal();
    tervix::SearchService service(*terminal);
    terminal->terminalLock().lock();
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        service.invalidate();
        benchmark::DoNotOptimize(service.findNext("needle", tervix::SearchOptions{}));
    }
    reportAllocations(state, before);
    terminal->terminalLock().unlock();
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FindNextColdCache)->Unit(benchmark::kMillisecond);

void BM_FindNextWarmCache(benchmark::State& state) {
    auto terminal = searchTerminal();
    tervix::SearchService service(*terminal);
    terminal->terminalLock().lock();
    // The first call fills the cache; every later one wraps around the whole
    // buffer back to the same single match.
    service.findNext("needle", tervix::SearchOptions{});
    const std::uint64_t before = bench::allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(service.findNext("needle", tervix::SearchOptions{}));
    reportAllocations(state, before);
    terminal->terminalLock().unlock();
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FindNextWarmCache)->Unit(benchmark::kMillisecond);

void BM_FindNextWarmCacheRegex(benchmark::State& state) {
    auto terminal = searchTerminal();
    tervix::SearchService service(*terminal);
    terminal->terminalLock().lock();
    const tervix::SearchOptions regex{false, true, false};
    service.findNext("need+le", regex);
    for (auto _ : state)
        benchmark::DoNotOptimize(service.findNext("need+le", regex));
    terminal->terminalLock().unlock();
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FindNextWarmCacheRegex)->Unit(benchmark::kMillisecond);

// A screen of shell output with an OSC 8 link, a URL wrapped over two rows,
// a URL broken by a hard line end at the row's edge, and plain text.
std::unique_ptr<tervix::Terminal> hoverTerminal() {
    auto terminal = makeTerminal(1000);
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "drwxr-xr-x  2 user user 4096 Dec 15 10:00 directory-" + std::to_string(i) + "\r\n";
    text += "\x1b]8;;https://docs.example.test/guide\x1b\\the guide\x1b]8;;\x1b\\\r\n";
    text += "see https://example.test/a/very/long/path/that/keeps/going/and/going/until/it/"
            "wraps/over/the/edge?query=1\r\n";
    text += std::string(40, ' ') + "https://example.test/broken/by/hard/end/\r\n"
            "and-continued/here.html\r\n";
    text += "plain words without any link at all on this row\r\n";
    terminal->feedWithLock(std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size()));
    return terminal;
}

constexpr int kPlainRow = 15;

// The link lookup the view makes on every pointer move, timed.
void measureLookups(benchmark::State& state, tervix::Terminal& terminal,
                    tervix::LinkLookupLocation at) {
    terminal.terminalLock().lock();
    const std::uint64_t before = bench::allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(terminal.link(at, tervix::LinkLookupMode::explicitAndImplicit));
    reportAllocations(state, before);
    terminal.terminalLock().unlock();
    state.SetItemsProcessed(state.iterations());
}

void hover(benchmark::State& state, int col, int screenRow) {
    auto terminal = hoverTerminal();
    const auto at = tervix::LinkLookupLocation::screen({col, screenRow});
    const bool found = terminal->terminalLock().withLock([&] {
        return terminal->link(at, tervix::LinkLookupMode::explicitAndImplicit).has_value();
    });
    if (!found && screenRow != kPlainRow) state.SkipWithError("no link under the pointer");
    measureLookups(state, *terminal, at);
}

void BM_HoverExplicitLink(benchmark::State& state) { hover(state, 3, 10); }
BENCHMARK(BM_HoverExplicitLink)->Unit(benchmark::kMicrosecond);
void BM_HoverWrappedUrl(benchmark::State& state) { hover(state, 10, 12); }
BENCHMARK(BM_HoverWrappedUrl)->Unit(benchmark::kMicrosecond);
void BM_HoverBrokenUrl(benchmark::State& state) { hover(state, 5, 14); }
BENCHMARK(BM_HoverBrokenUrl)->Unit(benchmark::kMicrosecond);
void BM_HoverPlainText(benchmark::State& state) { hover(state, 10, kPlainRow); }
BENCHMARK(BM_HoverPlainText)->Unit(benchmark::kMicrosecond);

// One logical line of `bytes` bytes, soft-wrapped over the rows of an
// 80-column terminal: letters, as `head -c N /dev/zero | tr '\0' y; echo`
// prints them, or a base64 blob, whose "/" makes the matcher read it.
void hoverLongLine(benchmark::State& state, bool base64) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const int rows = static_cast<int>(bytes / 80) + 2;
    auto terminal = makeTerminal(rows);
    static constexpr std::string_view kBase64 =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'y');
    std::uint32_t seed = 1;
    if (base64) {
        for (char& c : text) {
            seed = seed * 1664525u + 1013904223u;
            c = kBase64[seed >> 26];
        }
    }
    text += "\r\n";
    terminal->feedWithLock(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Nothing left the scrollback: the line starts on row 0.
    const tervix::Position middle{40, static_cast<int>(bytes / 80 / 2)};
    measureLookups(state, *terminal, tervix::LinkLookupLocation::buffer(middle));
}

void BM_HoverLongLine(benchmark::State& state) {
    hoverLongLine(state, false);
}
BENCHMARK(BM_HoverLongLine)
    ->Arg(1000)
    ->Arg(1000 * 1000)
    ->Arg(20 * 1000 * 1000)
    ->Unit(benchmark::kMicrosecond);
void BM_HoverLongBase64(benchmark::State& state) {
    hoverLongLine(state, true);
}
BENCHMARK(BM_HoverLongBase64)
    ->Arg(1000)
    ->Arg(1000 * 1000)
    ->Arg(20 * 1000 * 1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
