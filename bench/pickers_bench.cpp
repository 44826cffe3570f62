// The pickers per keystroke: filtering 10,000 palette entries, the session
// picker's rows over 1,000 workspaces, and directory completion over a
// folder of 100,000 entries (its listing, bounded to 10,000, and the rows).
//
//   build/release/bench/pickers_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/finding/directory_completion.h"
#include "app/core/finding/palette_entry.h"
#include "app/core/finding/session_picker_rows.h"

namespace {

namespace fs = std::filesystem;

// Queries as typed one key at a time.
const std::vector<std::string> kQueries{"s",     "sp",  "spl",         "spli",
                                        "split", "Wor", "workspace 7", "zz"};

// Each iteration stands for one keystroke. The queries are taken in turn, so the reported time is
// an average over broad, narrow and unmatched ones, not the cost of a single query.
void PaletteFilter10k(benchmark::State& state) {
    std::vector<app::PaletteEntry> entries;
    // Entries whose index divides by 3 have no host: 0 has none, 1 and 2 have one, which leaves
    // 3,334 without and 6,666 with.
    for (int i = 0; i < 10000; ++i)
        entries.push_back(app::PaletteEntry{
            "session:" + std::to_string(i), "Workspace: build " + std::to_string(i),
            i % 3 ? std::optional<std::string>("devbox.lan") : std::nullopt, std::nullopt,
            std::nullopt, [] {}});
    std::size_t q = 0, shown = 0;
    for (auto _ : state) {
        shown += app::filterPalette(entries, kQueries[q++ % kQueries.size()]).size();
        benchmark::DoNotOptimize(shown);
    }
    // Counts the entries searched, not those that matched, so items/s is 10,000 times
    // keystrokes/s.
    state.SetItemsProcessed(state.iterations() * std::int64_t(entries.size()));
    state.counters["keystrokes/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PaletteFilter10k);

void SessionPicker1000(benchmark::State& state) {
    // A deque keeps its elements in place when it grows at the end, so the pointers kept in `all`
    // stay valid. A vector would move the snapshots and leave them dangling.
    std::deque<app::SessionSnapshot> store;
    std::vector<const app::SessionSnapshot*> all;
    std::vector<app::RemoteHost> saved;
    for (int i = 0; i < 1000; ++i) {
        app::SessionSnapshot s;
        s.sessionID = "s" + std::to_string(i);
        s.label = "Workspace " + std::to_string(i);
        // Every fourth session is remote, 250 in all. As i is then a multiple of 4, i % 40 gives
        // only 0, 4, ... 36: ten hosts with 25 sessions each.
        if (i % 4 == 0)
            s.remote = app::RemoteHost{"h" + std::to_string(i % 40), "host",
                                       "host" + std::to_string(i % 40) + ".lan", std::nullopt, 22};
        store.push_back(s);
        all.push_back(&store.back());
    }
    // h0 to h79 include the ten hosts the sessions use, with equal fields, so the picker gets
    // saved hosts both with and without sessions.
    for (int i = 0; i < 80; ++i)
        saved.push_back(app::RemoteHost{"h" + std::to_string(i), "host",
                                        "host" + std::to_string(i) + ".lan", std::nullopt, 22});
    std::size_t q = 0, rows = 0;
    for (auto _ : state) {
        rows += app::sessionPickerRows(all, all, saved, kQueries[q++ % kQueries.size()]).count();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["keystrokes/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SessionPicker1000);

// Built on the first call and shared by both completion benchmarks. Each calls it before its timed
// loop, so creating the 100,000 entries is not measured.
const fs::path& bigFolder() {
    static const fs::path dir = [] {
        const fs::path d =
            fs::temp_directory_path() / ("orvane-bench-folder-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // Every tenth entry is a directory: 10,000 directories and 90,000 empty files.
        for (int i = 0; i < 100000; ++i) {
            if (i % 10 == 0)
                fs::create_directory(d / ("dir" + std::to_string(i)));
            else
                std::ofstream(d / ("file" + std::to_string(i) + ".txt"));
        }
        // atexit takes a plain function, so the lambda can't capture `d` and builds the path again
        // from the same process id. It can't read `dir` either: that static is destroyed before
        // this handler runs.
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("orvane-bench-folder-" + std::to_string(::getpid())));
        });
        return d;
    }();
    return dir;
}

void CompletionListing100k(benchmark::State& state) {
    const fs::path& dir = bigFolder();
    // Stays false, so no listing is cut short by cancellation.
    std::atomic<bool> cancelled{false};
    std::size_t n = 0;
    for (auto _ : state) {
        n = app::listLocalDirectory(dir.string(), cancelled).size();
        benchmark::DoNotOptimize(n);
    }
    // n is the size of the last listing, so items are entries returned, not entries on disk.
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    state.counters["listings/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CompletionListing100k)->Unit(benchmark::kMillisecond);

// The folder is listed once, ahead of the loop, so the timing covers making the rows and not
// reading the disk.
void CompletionRowsPerKeystroke(benchmark::State& state) {
    std::atomic<bool> cancelled{false};
    const std::vector<app::DirectoryEntry> entries =
        app::listLocalDirectory(bigFolder().string(), cancelled);
    // The empty filter is the state before a name is begun; "nothing" occurs in no name of the
    // folder.
    const std::vector<std::string> filters{"",     "d",    "di",     "dir",
                                           "dir9", "file", "file12", "nothing"};
    std::size_t q = 0, rows = 0;
    for (auto _ : state) {
        rows +=
            app::directoryCandidates(bigFolder().string(), filters[q++ % filters.size()], entries)
                .size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(entries.size()));
    state.counters["keystrokes/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CompletionRowsPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
