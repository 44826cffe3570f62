// One pane's output, parsed on a thread of its own. The daemon client's
// thread only copies each message into the queue and goes back to its
// socket; parsing then never competes with painting on that thread, and
// each busy pane parses on a core of its own.
//
// Everything pushed reaches the sink in the order pushed, live output and
// history alike; consecutive pushes of one kind are handed on together, in
// slices of at most kSlice bytes. History written at several window sizes
// goes to its own sink whole, in one call: its resizes and bytes must reach
// the terminal together, or a frame between them would show a size the pane
// does not have. The queue is two byte buffers swapped
// between the threads, reserved up front and reused, so a push allocates
// nothing once they have grown to the largest burst.
//
// Bounded: once kLimit bytes wait, the feed is backlogged and the pusher is
// expected to stop reading its source; a push is never refused (nothing is
// lost), so the queue exceeds the limit only by what the pusher had already
// read. When a backlogged feed is down to half its limit, `drained` runs on
// the feed thread.
//
// The thread starts with the first push and sleeps on a condition variable
// while nothing is queued; it is joined when the feed goes, and what is still
// queued then is dropped with the pane.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/panes/pane_terminal.h"

namespace app {

class PaneFeed {
  public:
    enum class Kind : std::uint8_t { output, history };
    using Sink = std::function<void(Kind, std::string_view)>;
    using Drained = std::function<void()>;
    using SizedSink = std::function<void(std::string_view, const std::vector<WrittenGrid>&)>;

    // What the client hands a pane in one turn of its thread at the most:
    // a turn waits for a paint (tens of milliseconds on a screen of colour
    // or wide text), and the pane should not run dry before the next one.
    // The buffers take address space for it up front, memory only as a
    // burst fills them.
    static constexpr std::size_t kLimit = 8u << 20;
    static constexpr std::size_t kSlice = 64u << 10;

    // Without a sized sink, sized history goes to `sink` as plain history.
    explicit PaneFeed(Sink sink, Drained drained = {}, std::size_t limit = kLimit,
                      SizedSink sized = {});
    ~PaneFeed();
    PaneFeed(const PaneFeed&) = delete;
    PaneFeed& operator=(const PaneFeed&) = delete;

    // From one thread only (the pane's owner).
    void push(Kind kind, std::string_view bytes);
    // History with the sizes it was written at (PaneTerminal::feedHistory).
    void pushHistory(std::string_view bytes, std::vector<WrittenGrid> grids);
    // Set at the limit, cleared at half of it.
    bool backlogged() const { return backlogged_.load(std::memory_order_relaxed); }
    // Waits until everything pushed so far has been through the sink.
    void waitDrained() const;
    // Bytes pushed and not yet through the sink.
    std::size_t queued() const;

  private:
    static constexpr std::size_t kNoGrids = static_cast<std::size_t>(-1);
    struct Run {
        Kind kind;
        std::size_t size;
        // Index of its sizes in the grids list; sized runs are never merged.
        std::size_t grids = kNoGrids;
    };

    void start();
    void run();
    // Counts a slice as fed; false once the feed is stopping.
    bool fed(std::size_t size);

    const Sink sink_;
    const Drained drained_;
    const SizedSink sized_;
    const std::size_t limit_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable empty_;
    std::vector<char> incoming_;
    std::vector<Run> incomingRuns_;
    std::vector<std::vector<WrittenGrid>> incomingGrids_;
    std::size_t queued_ = 0;
    bool stopping_ = false;
    std::atomic<bool> backlogged_{false};
    // The feed thread's own, between swaps.
    std::vector<char> working_;
    std::vector<Run> workingRuns_;
    std::vector<std::vector<WrittenGrid>> workingGrids_;
    std::thread thread_;
};

}  // namespace app
