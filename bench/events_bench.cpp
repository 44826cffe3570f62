// The event model under a large workspace load: 20 workspaces of 20 tabs of
// 10 panes each, every pane carrying eight status records with every field
// set. Items per second counts layout commands applied, or snapshots taken;
// "panes/s" in the snapshot runs counts the panes copied.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/command.h"
#include "events/dispatcher.h"
#include "events/status_report.h"

namespace {

using events::Axis;
using events::Command;
using events::Dispatcher;

constexpr int kWorkspaces = 20;
constexpr int kTabs = 20;
constexpr int kPanes = 10;

// Aborts in builds without assertions too, since figures from a half-built model would look valid
// and mean nothing.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "building the model failed: %s\n", what);
        std::abort();
    }
}

// Workspace 0 is named "default" because model() adds panes to it without creating it first.
std::string workspace_id(int w) {
    return w == 0 ? "default" : "ws" + std::to_string(w);
}
// Numbers the panes in one run across workspaces and tabs, starting at 1: workspace 7, tab 3, pane
// 2 gives (7 * 20 + 3) * 10 + 2 + 1, so "t1433", and the last pane is "t4000". model() and the
// benchmarks both rely on this to name a pane without looking it up.
std::string pane_id(int w, int t, int p) {
    return "t" + std::to_string(1 + (w * kTabs + t) * kPanes + p);
}

void add_statuses(Dispatcher& d, const std::string& block) {
    static const char* const kIds[] = {"",      "lint",   "tests", "tests/unit",
                                       "build", "review", "docs",  "deploy"};
    int n = 0;
    for (const char* id : kIds) {
        events::status::Record record;
        // Odd records are blocked and carry a kind, even ones are working and have none. Progress
        // runs from 0 to 70 in tens.
        const bool blocked = n % 2 == 1;
        record.state = blocked ? events::status::State::Blocked : events::status::State::Working;
        if (blocked) record.kind = events::status::Kind::Permission;
        record.progress = static_cast<std::uint8_t>(10 * n);
        record.app = "agent";
        // This and the message are too long for the usual small-string storage, so copying a
        // record also allocates.
        record.title = "Refactoring the parser module, step " + std::to_string(n);
        record.msg = "Waiting for approval to run the test suite in " + block;
        d.report(block,
                 events::status::Report{events::status::Report::Update{id, std::move(record)}});
        ++n;
    }
}

// Built on first use and then shared by the benchmarks of this program, so focus and split sizes
// left by one are what the next starts from.
Dispatcher& model() {
    static std::unique_ptr<Dispatcher> dispatcher = [] {
        auto d = std::make_unique<Dispatcher>(1024);
        for (int w = 0; w < kWorkspaces; ++w) {
            const std::string session = workspace_id(w);
            if (w > 0)
                check(d->command(Command{Command::CreateSession{session, session, {}}}).ok(),
                      "create_session");
            for (int t = 0; t < kTabs; ++t) {
                for (int p = 0; p < kPanes; ++p) {
                    std::optional<std::string> target;
                    // Each pane splits the one before it and the first has no target, so a tab's
                    // ten panes form a chain of nine nested splits with alternating axes rather
                    // than a balanced tree.
                    if (p > 0) target = pane_id(w, t, p - 1);
                    const std::string block = pane_id(w, t, p);
                    check(
                        d->add_block(session, block, target,
                                     p % 2 ? Axis::Vertical : Axis::Horizontal, "Tab", std::nullopt)
                            .ok(),
                        "add_block");
                    add_statuses(*d, block);
                }
            }
        }
        return d;
    }();
    return *dispatcher;
}

// Focus moving between two panes of one tab: every command changes the
// workspace and publishes session_view_changed.
void BM_LayoutCommandFocus(benchmark::State& state) {
    Dispatcher& d = model();
    const std::string session = workspace_id(7);
    const std::string a = pane_id(7, 3, 2);
    const std::string b = pane_id(7, 3, 5);
    bool flip = false;
    for (auto _ : state) {
        // The target alternates, starting with b, so from the second iteration on no command asks
        // for the focus already held.
        auto closed = d.command(Command{Command::Focus{session, flip ? a : b}});
        benchmark::DoNotOptimize(closed);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutCommandFocus);

// A command that changes nothing: the cost of the copy and the change test.
void BM_LayoutCommandUnchanged(benchmark::State& state) {
    Dispatcher& d = model();
    const std::string session = workspace_id(7);
    const std::string a = pane_id(7, 3, 2);
    // Done before the timed loop, so that even its first command finds the focus where it wants
    // it.
    check(d.command(Command{Command::Focus{session, a}}).ok(), "focus");
    for (auto _ : state) {
        auto closed = d.command(Command{Command::Focus{session, a}});
        benchmark::DoNotOptimize(closed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutCommandUnchanged);

// A split resized back and forth.
void BM_LayoutCommandResize(benchmark::State& state) {
    Dispatcher& d = model();
    const std::string session = workspace_id(12);
    // Window ids are not chosen by this program, so the fifth tab's id is read from a snapshot,
    // outside the timing.
    const events::Snapshot snap = d.snapshot();
    const std::string window = snap.sessions.at(session).windows.at(4).window_id;
    bool flip = false;
    for (auto _ : state) {
        // Alternates 0.7 and 0.3, because repeating one ratio would measure a command that changes
        // nothing.
        auto closed = d.command(Command{Command::Resize{session, window, {1}, flip ? 0.3 : 0.7}});
        benchmark::DoNotOptimize(closed);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutCommandResize);

// A whole-model snapshot, as subscriptions and the layout-saving task take it.
void BM_Snapshot(benchmark::State& state) {
    Dispatcher& d = model();
    for (auto _ : state) {
        // The snapshot is destroyed inside the loop, so the time covers freeing the copy as well
        // as making it.
        events::Snapshot snap = d.snapshot();
        benchmark::DoNotOptimize(snap);
    }
    state.SetItemsProcessed(state.iterations());
    // One snapshot counts 20 * 20 * 10 = 4000 panes, so 100 snapshots a second show as 400000. The
    // cast makes the whole product a double.
    state.counters["panes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWorkspaces * kTabs * kPanes,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
