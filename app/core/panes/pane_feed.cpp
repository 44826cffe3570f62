/*
 * Hands a pane's bytes from the pushing thread to a feed thread. A push appends bytes and a run
 * describing them under the mutex; the feed thread swaps the filled buffers for its emptied ones
 * and calls the sinks without holding the lock. The queued count drops only after a sink returns,
 * so it includes bytes already swapped out, and it drives both the backlog flag and the waiters.
 */
#include "app/core/panes/pane_feed.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

// Room for what a pusher usually reads past the limit before it stops; a
// larger read grows the buffers once.
constexpr std::size_t reserveFor(std::size_t limit) { return limit + limit / 2; }
// Kinds alternate only around an attach.
constexpr std::size_t kRunsReserved = 16;

}  // namespace

PaneFeed::PaneFeed(Sink sink, Drained drained, std::size_t limit, SizedSink sized)
    : sink_(std::move(sink)),
      drained_(std::move(drained)),
      sized_(std::move(sized)),
      limit_(std::max<std::size_t>(limit, 1)) {}

// The flag is set under the mutex so the feed thread cannot miss it between testing its condition
// and going to sleep. The join waits for a sink call in progress, so whatever the sinks use must
// outlive it.
PaneFeed::~PaneFeed() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

// Runs on each push and does nothing after the first. The working buffers are reserved without the
// lock because the thread that will own them does not exist yet.
void PaneFeed::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        incoming_.reserve(reserveFor(limit_));
        incomingRuns_.reserve(kRunsReserved);
    }
    working_.reserve(reserveFor(limit_));
    workingRuns_.reserve(kRunsReserved);
    thread_ = std::thread([this] { run(); });
}

void PaneFeed::pushHistory(std::string_view bytes, std::vector<WrittenGrid> grids) {
    if (!sized_ || grids.empty()) {
        push(Kind::history, bytes);
        return;
    }
    if (bytes.empty()) return;
    start();
    {
        std::lock_guard lock(mutex_);
        // The index is the list's size before the grids are appended, so these two steps must keep
        // their order.
        incomingRuns_.push_back(Run{Kind::history, bytes.size(), incomingGrids_.size()});
        incomingGrids_.push_back(std::move(grids));
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
        queued_ += bytes.size();
        if (queued_ >= limit_) backlogged_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void PaneFeed::push(Kind kind, std::string_view bytes) {
    if (bytes.empty()) return;
    start();
    {
        std::lock_guard lock(mutex_);
        // Only the last run can grow, which keeps the push order: outputs of 10 and 20 bytes
        // become one run of 30, while history between them leaves three runs.
        if (!incomingRuns_.empty() && incomingRuns_.back().kind == kind &&
            incomingRuns_.back().grids == kNoGrids) {
            incomingRuns_.back().size += bytes.size();
        } else {
            incomingRuns_.push_back(Run{kind, bytes.size()});
        }
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
        queued_ += bytes.size();
        if (queued_ >= limit_) backlogged_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void PaneFeed::waitDrained() const {
    std::unique_lock lock(mutex_);
    empty_.wait(lock, [this] { return queued_ == 0 || stopping_; });
}

std::size_t PaneFeed::queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

void PaneFeed::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !incomingRuns_.empty(); });
            if (stopping_) return;
            // All three swap together, since runs describe the bytes by length and the grids by
            // index. The pusher gets back cleared vectors that keep their capacity.
            std::swap(incoming_, working_);
            std::swap(incomingRuns_, workingRuns_);
            std::swap(incomingGrids_, workingGrids_);
        }
        std::size_t at = 0;
        for (const Run& run : workingRuns_) {
            if (run.grids != kNoGrids) {
                sized_(std::string_view(working_.data() + at, run.size), workingGrids_[run.grids]);
                if (!fed(run.size)) return;
                at += run.size;
                continue;
            }
            for (std::size_t done = 0; done < run.size;) {
                const std::size_t size = std::min(kSlice, run.size - done);
                sink_(run.kind, std::string_view(working_.data() + at + done, size));
                done += size;
                if (!fed(size)) return;
            }
            at += run.size;
        }
        working_.clear();
        workingRuns_.clear();
        workingGrids_.clear();
    }
}

bool PaneFeed::fed(std::size_t size) {
    bool drained = false;
    bool empty = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queued_ -= size;
        // Clearing at half rather than just below the limit keeps the flag from flickering: with a
        // limit of 8 MiB it stays set until 4 MiB remain.
        if (backlogged_.load(std::memory_order_relaxed) && queued_ <= limit_ / 2) {
            backlogged_.store(false, std::memory_order_relaxed);
            drained = true;
        }
        empty = queued_ == 0;
    }
    if (empty) empty_.notify_all();
    // Called with the mutex released and the flag already cleared, so the callback may call
    // queued() and sees backlogged() as false.
    if (drained && drained_) drained_();
    return true;
}

}  // namespace app
