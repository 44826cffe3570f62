/*
 * Checks the switches, thread classification, signpost text, sample statistics and counters. Most
 * tests build their own ProfilingStats or counter objects, which record whatever the environment
 * says, and so leave the shared instances untouched. The switches are read once per process, so
 * behaviour with a switch on is tested in child processes: a function there returns a description
 * of the first problem, or an empty string, and the parent checks the exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tervix/core/diagnostics/profiling.h"
#include "tervix/core/diagnostics/profiling_counters.h"
#include "tervix/core/diagnostics/profiling_stats.h"
#include "tervix/core/diagnostics/terminal_profiling.h"
#include "tervix/core/tests/child_environment.h"
#include "tervix/core/tests/stderr_capture.h"
#include "tervix/core/threads/thread_tag.h"

namespace tervix {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// The near misses "1 " and "01" stay off, so the whole text must match. Statistics alone still set
// enabled, because samples need timed intervals, but they leave signposts off.
TEST(Profiling, SwitchesAreOnOnlyForExactlyOne) {
    const struct {
        const char* profile;
        const char* stats;
        bool enabled, signposts, statsEnabled;
    } cases[] = {
        {nullptr, nullptr, false, false, false}, {"1", nullptr, true, true, false},
        {nullptr, "1", true, false, true},       {"1", "1", true, true, true},
        {"true", "0", false, false, false},      {"1 ", "", false, false, false},
        {"01", "yes", false, false, false},
    };
    for (const auto& c : cases) {
        const auto s = ProfilingSwitches::fromValues(c.profile, c.stats);
        // A null pointer must not reach std::string or the stream, so unset values are given a
        // word of their own.
        const std::string label =
            std::string(c.profile ? c.profile : "unset") + "/" + (c.stats ? c.stats : "unset");
        EXPECT_EQ(s.enabled, c.enabled) << label;
        EXPECT_EQ(s.signpostsEnabled, c.signposts) << label;
        EXPECT_EQ(s.statsEnabled, c.statsEnabled) << label;
    }
}

// The bounds are tested on both sides: 13 is the last event and 14 the first value past it. Adding
// an event changes these numbers along with kProfilingEventCount.
TEST(Profiling, RawValuesOutsideTheirRangeNameNothing) {
    EXPECT_EQ(profilingEventFromRaw(13), ProfilingEvent::frameResize);
    EXPECT_FALSE(profilingEventFromRaw(14));
    EXPECT_FALSE(profilingEventFromRaw(-1));
    EXPECT_EQ(profilingOwnerFromRaw(3), ProfilingOwner::other);
    EXPECT_FALSE(profilingOwnerFromRaw(4));
    // Visits every event, so one newly tagged with an owner by mistake fails here.
    for (int raw = 0; raw < kProfilingEventCount; ++raw) {
        const auto event = *profilingEventFromRaw(raw);
        EXPECT_EQ(isOwnerTagged(event),
                  event == ProfilingEvent::lockWait || event == ProfilingEvent::lockHold);
    }
}

TEST(Profiling, ThreadsAreClassifiedByMarkThenTag) {
    // Holds only while the test runner calls tests on the main thread.
    EXPECT_EQ(currentProfilingOwner(), ProfilingOwner::main);
    const struct {
        const char* tag;
        std::optional<ProfilingOwner> mark;
        ProfilingOwner expected;
    } cases[] = {
        {nullptr, std::nullopt, ProfilingOwner::other},
        {"", std::nullopt, ProfilingOwner::other},
        {"tervix-parse", std::nullopt, ProfilingOwner::parse},
        {"tervix-parse-2", std::nullopt, ProfilingOwner::other},
        {"tervix-io-timers", std::nullopt, ProfilingOwner::timer},
        {"tervix-io-timers.watchdog", std::nullopt, ProfilingOwner::timer},
        {"tervix-io-timer", std::nullopt, ProfilingOwner::other},
        {"org.nimbrel.Tervix.render", std::nullopt, ProfilingOwner::other},
        {"tervix-parse", ProfilingOwner::timer, ProfilingOwner::timer},
        {nullptr, ProfilingOwner::parse, ProfilingOwner::parse},
        {nullptr, ProfilingOwner::main, ProfilingOwner::main},
    };
    // Each case gets a new thread, so no tag or mark carries over from the case before. The join
    // makes it valid to read got afterwards.
    for (const auto& c : cases) {
        ProfilingOwner got = ProfilingOwner::main;
        std::thread([&] {
            if (c.tag) setCurrentThreadTag(c.tag);
            if (c.mark) markCurrentThread(*c.mark);
            got = currentProfilingOwner();
        }).join();
        EXPECT_EQ(got, c.expected) << (c.tag ? c.tag : "untagged");
    }
}

// With no argument the placeholder vanishes and leaves "rows="; with no placeholder the argument
// is ignored.
TEST(Profiling, SignpostFormatsTakeANumberOrAText) {
    EXPECT_EQ(formatSignpost("owner=%{public}@", std::string_view("timer")), "owner=timer");
    EXPECT_EQ(formatSignpost("bytes=%d", std::int64_t{4096}), "bytes=4096");
    EXPECT_EQ(formatSignpost("cols=%d", std::int64_t{-1}), "cols=-1");
    EXPECT_EQ(formatSignpost("rows=%d", {}), "rows=");
    EXPECT_EQ(formatSignpost("plain", std::int64_t{1}), "plain");
}

// Fills the summary by position, so the arguments must follow the field order of IntervalSummary.
IntervalSummary row(const char* event, std::optional<std::string> owner, std::int64_t count,
                    double p50, double p99, double p999, double max, double total,
                    std::int64_t dropped = 0) {
    return {event, std::move(owner), count, p50, p99, p999, max, total, dropped};
}

// Four ticks give a median position of 1.5, rounded to index 2, hence 3 ms rather than 2.5. For
// the 1000 lock samples 999 / 2 = 499.5 rounds to index 500, the 501 microsecond sample, and 999 *
// 0.99 = 989.01 gives index 989, or 0.990 ms. Their sum is 500,500 microseconds, or 500.5 ms.
TEST(ProfilingStats, PercentilesRoundToTheNearestSample) {
    ProfilingStats stats;
    for (std::uint64_t ms : {4, 2, 1, 3})
        stats.record(ProfilingEvent::frameTick, {}, ms * kMs);
    // Recorded before the lock samples yet expected after them, since rows follow event order and
    // not recording order.
    stats.record(ProfilingEvent::frameDraw, {}, 7 * kMs);
    // 1000 samples of 1 ... 1000 microseconds, recorded out of order.
    for (std::uint64_t us = 1000; us >= 1; --us) {
        stats.record(ProfilingEvent::lockHold, ProfilingOwner::parse, us * 1000);
    }
    const std::vector<IntervalSummary> expected{
        row("Lock.Hold", "parse", 1000, 0.501, 0.990, 0.999, 1.0, 500.5),
        row("Frame.Tick", std::nullopt, 4, 3, 4, 4, 4, 10),
        row("Frame.Draw", std::nullopt, 1, 7, 7, 7, 7, 7),
    };
    // Exact comparison of doubles works here because each value is one division of an exactly held
    // integer, which rounds to the same double as the literal.
    EXPECT_EQ(stats.summaries(), expected);
}

// Covers the printed form: three decimals for percentiles and maximum, one for the total, and no
// newline at the end.
TEST(ProfilingStats, ReportTableForFixedSamples) {
    ProfilingStats stats;
    EXPECT_EQ(ProfilingStats::report(stats.summaries()), "");

    for (std::uint64_t ms : {1, 2, 3, 4}) {
        // An owner given with an event that is not owner-tagged is dropped.
        stats.record(ProfilingEvent::ioParse, ProfilingOwner::parse, ms * kMs);
    }
    // The parse sample goes in before the main ones, but main has the lower raw value and must
    // print first.
    stats.record(ProfilingEvent::lockWait, ProfilingOwner::parse, kMs / 2);
    stats.record(ProfilingEvent::lockWait, ProfilingOwner::main, 2 * kMs);
    // With two samples the median position 0.5 rounds up to index 1, so the table shows 2.000 as
    // the p50 of 1 and 2 ms.
    stats.record(ProfilingEvent::lockWait, ProfilingOwner::main, 1 * kMs);
    // 1,234,567 ns is 1.234567 ms, printed as 1.235 in the percentile columns and 1.2 in the
    // total.
    stats.record(ProfilingEvent::frameResize, {}, 1'234'567);

    EXPECT_EQ(ProfilingStats::report(stats.summaries()),
              "| Interval | n | p50 ms | p99 ms | p999 ms | max ms | total ms |\n"
              "| --- | --- | --- | --- | --- | --- | --- |\n"
              "| IO.Parse | 4 | 3.000 | 4.000 | 4.000 | 4.000 | 10.0 |\n"
              "| Lock.Wait owner=main | 2 | 2.000 | 2.000 | 2.000 | 2.000 | 3.0 |\n"
              "| Lock.Wait owner=parse | 1 | 0.500 | 0.500 | 0.500 | 0.500 | 0.5 |\n"
              "| Frame.Resize | 1 | 1.235 | 1.235 | 1.235 | 1.235 | 1.2 |");

    stats.reset();
    EXPECT_TRUE(stats.summaries().empty());
}

// Drops are counted per slot: a full ioBatch slot must not keep rowShape from storing its sample.
TEST(ProfilingStats, AFullSlotCountsWhatItRefuses) {
    ProfilingStats stats;
    // The bound is inclusive, so the loop records 500,001 times and its last call is the first
    // refusal; the call after the loop is the second.
    for (std::size_t i = 0; i <= ProfilingStats::kMaxSamplesPerSlot; ++i) {
        stats.record(ProfilingEvent::ioBatch, {}, 1000);
    }
    stats.record(ProfilingEvent::ioBatch, {}, 1000);
    stats.record(ProfilingEvent::rowShape, {}, 1000);

    const auto rows = stats.summaries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].count, 500'000);
    EXPECT_EQ(rows[0].dropped, 2);
    // The total covers kept samples only: 500,000 of 1000 ns make 500.0 ms. The single rowShape
    // sample totals 0.001 ms, which one decimal shows as 0.0.
    EXPECT_EQ(ProfilingStats::report(rows),
              "| Interval | n | p50 ms | p99 ms | p999 ms | max ms | total ms |\n"
              "| --- | --- | --- | --- | --- | --- | --- |\n"
              "| IO.Batch (+2 dropped) | 500000 | 0.001 | 0.001 | 0.001 | 0.001 | 500.0 |\n"
              "| Row.Shape | 1 | 0.001 | 0.001 | 0.001 | 0.001 | 0.0 |");

    // A reset frees the slot for new samples.
    stats.reset();
    stats.record(ProfilingEvent::ioBatch, {}, 5 * kMs);
    // The expected row has the default drop count of 0, so this also proves that reset cleared the
    // two refusals.
    EXPECT_EQ(stats.summaries(),
              (std::vector<IntervalSummary>{row("IO.Batch", std::nullopt, 1, 5, 5, 5, 5, 5)}));
}

// The names are recorded in an order that is neither alphabetical nor by count, so the expected
// table can come only from the sort.
TEST(ProfilingCounters, ReportsListNamesInBackticksHighestCountFirst) {
    ProfilingHopCounter hops;
    EXPECT_EQ(hops.report(), "");
    for (const char* name :
         {"bell(source:)", "selectionChanged(source:)", "send(source:data:)",
          "selectionChanged(source:)", "send(source:data:)", "selectionChanged(source:)"}) {
        hops.record(name);
    }
    EXPECT_EQ(hops.report(),
              "| Callback | Main-queue hops |\n| --- | --- |\n"
              "| `selectionChanged(source:)` | 3 |\n"
              "| `send(source:data:)` | 2 |\n"
              "| `bell(source:)` | 1 |\n");

    // Calls record directly, which tests neither the switch nor the thread, so this works with
    // statistics off.
    ProfilingLockCallers callers;
    callers.record("clearSearch()");
    EXPECT_EQ(callers.report(),
              "| Call site | Main-thread lock acquisitions |\n| --- | --- |\n"
              "| `clearSearch()` | 1 |\n");
    callers.reset();
    EXPECT_EQ(callers.report(), "");
}

// Checks that a switched-off interval keeps its default fields, even though an owner, a format and
// an argument were passed, and that ending it writes nothing.
TEST(Profiling, SwitchedOffIntervalsDoNothing) {
    // Either variable turns intervals on, and the cached switches cannot be turned off again from
    // here, so the test is skipped.
    if (Profiling::enabled())
        GTEST_SKIP() << "run with TERVIX_PROFILE and TERVIX_PROFILE_STATS unset";
    testing::StderrCapture capture;
    const auto interval = ProfilingInterval::begin(ProfilingEvent::lockWait, ProfilingOwner::main,
                                                   "owner=%{public}@", std::string_view("main"));
    EXPECT_FALSE(interval.isActive);
    EXPECT_FALSE(interval.owner);
    EXPECT_EQ(interval.startNs, 0u);
    EXPECT_EQ(interval.id, kInvalidSignpostId);
    interval.end();
    // This runs on the main thread, so the switch alone must be what prevents the count.
    ProfilingLockCallers::recordIfMainThread("findNext(_:options:scrollToResult:)");
    EXPECT_EQ(capture.take(), "");
    EXPECT_FALSE(TerminalProfiling::isRecording());
    // The shared store must still be empty, which is why tests in this process that record samples
    // use stores of their own.
    EXPECT_TRUE(TerminalProfiling::summaries().empty());
    EXPECT_EQ(TerminalProfiling::report(), "");
    EXPECT_EQ(TerminalProfiling::lockCallerReport(), "");
}

using testing::exitReporting;
using testing::ScopedEnvironment;

// Runs with TERVIX_PROFILE=1 in its own process.
std::string signpostProblems() {
    // The capture starts before the first interval so that both begin lines are caught.
    testing::StderrCapture capture;
    // The owner is passed with an event that is not owner-tagged, and the check below expects it
    // to be discarded.
    const auto parse = ProfilingInterval::begin(ProfilingEvent::ioParse, ProfilingOwner::main,
                                                "bytes=%d", std::int64_t{100});
    // Nested inside the parse interval and ended first, so the ids show which end line belongs to
    // which begin line.
    const auto refresh = ProfilingInterval::begin(ProfilingEvent::frameRefresh);
    refresh.end("rows=%d", std::int64_t{24});
    parse.end();
    const std::string got = capture.take();
    // The ids 1 and 2 hold only if no earlier interval emitted a signpost in this process. An end
    // without a format prints just the name and id.
    const std::string expected =
        "[org.nimbrel.Tervix:IOProfile] begin IO.Parse id=1 bytes=100\n"
        "[org.nimbrel.Tervix:IOProfile] begin Frame.Refresh id=2\n"
        "[org.nimbrel.Tervix:IOProfile] end Frame.Refresh id=2 rows=24\n"
        "[org.nimbrel.Tervix:IOProfile] end IO.Parse id=1\n";
    if (got != expected) return "unexpected signposts:\n" + got;
    if (parse.owner) return "IO.Parse carried an owner";
    if (!parse.isActive || parse.startNs == 0) return "interval not active";
    // TERVIX_PROFILE alone times intervals and emits signposts but must leave the sample store
    // empty.
    if (TerminalProfiling::isRecording() || !TerminalProfiling::summaries().empty()) {
        return "samples kept without TERVIX_PROFILE_STATS";
    }
    return {};
}

TEST(ProfilingDeathTest, SignpostsCarryNamesIdsAndFormats) {
    // The threadsafe style runs the test binary again for the child, so the switches are read
    // afresh there, even if this process has already cached them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must be set before the child starts, because the child takes its switches from the
    // environment it inherits.
    ScopedEnvironment profile("TERVIX_PROFILE", "1");
    // Success is judged by exit code 0; the empty pattern accepts any error output.
    EXPECT_EXIT(exitReporting(signpostProblems()), ::testing::ExitedWithCode(0), "");
}

// Runs with TERVIX_PROFILE_STATS=1 in its own process.
std::string statisticsProblems() {
    testing::StderrCapture capture;
    if (!TerminalProfiling::isRecording()) return "not recording";
    // The temporary interval is ended at once; its owner should be lost, while the lockHold one
    // below keeps timer.
    ProfilingInterval::begin(ProfilingEvent::ioParse, ProfilingOwner::parse).end();
    ProfilingInterval::begin(ProfilingEvent::lockHold, ProfilingOwner::timer).end();
    ProfilingLockCallers::recordIfMainThread("clearSearch()");
    ProfilingLockCallers::recordIfMainThread("clearSearch()");
    // Runs off the main thread, so this name must be missing from the lock-caller table. The join
    // ensures the call has finished before the table is read.
    std::thread([] { ProfilingLockCallers::recordIfMainThread("scrollToReveal(row:)"); }).join();
    // The hop counter has no guarded entry point like recordIfMainThread; record counts on any
    // thread.
    ProfilingHopCounter::shared().record("bell(source:)");
    if (const std::string logged = capture.take(); !logged.empty()) {
        return "signposts without TERVIX_PROFILE:\n" + logged;
    }

    std::string got;
    for (const IntervalSummary& row : TerminalProfiling::summaries()) {
        // Durations vary from run to run, so only event, owner and count are compared, with "-"
        // standing for a missing owner.
        got += row.event + " " + row.owner.value_or("-") + " " + std::to_string(row.count) + "\n";
    }
    if (got != "IO.Parse - 1\nLock.Hold timer 1\n") return "unexpected rows:\n" + got;
    if (TerminalProfiling::lockCallerReport() !=
        "| Call site | Main-thread lock acquisitions |\n| --- | --- |\n| `clearSearch()` | 2 |\n") {
        return "unexpected lock callers:\n" + TerminalProfiling::lockCallerReport();
    }
    if (TerminalProfiling::hopReport() !=
        "| Callback | Main-queue hops |\n| --- | --- |\n| `bell(source:)` | 1 |\n") {
        return "unexpected hops:\n" + TerminalProfiling::hopReport();
    }
    TerminalProfiling::reset();
    // Each of the three reports is empty only when its own store is, so this shows that the single
    // reset reached them all.
    if (!TerminalProfiling::report().empty() || !TerminalProfiling::hopReport().empty() ||
        !TerminalProfiling::lockCallerReport().empty()) {
        return "reset left data behind";
    }
    return {};
}

TEST(ProfilingDeathTest, StatisticsKeepSamplesAndMainThreadCounts) {
    // Here too the child must read the switches anew, this time with statistics on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnvironment stats("TERVIX_PROFILE_STATS", "1");
    EXPECT_EXIT(exitReporting(statisticsProblems()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tervix
