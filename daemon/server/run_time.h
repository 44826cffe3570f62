// The daemon's asynchronous run-time: one event loop per processor, each run
// by a thread of its own. Connections are dealt out to the loops in turn, and
// a connection's tasks stay on its loop, so handing work between the tasks of
// one client never wakes another thread, and the loops share no lock. (One
// loop run by every thread made each wake-up contend for that loop's lock
// and pass the poller from thread to thread, which doubled a keystroke's
// round trip.)
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace startup {

class RunTime {
  public:
    // `loops` 0 means one per processor.
    explicit RunTime(unsigned loops = 0);
    // Stops the loops and joins their threads.
    ~RunTime();
    RunTime(const RunTime&) = delete;
    RunTime& operator=(const RunTime&) = delete;

    // The first loop: the main task, its signals and timers run here.
    asio::io_context& main() { return contexts_.front(); }
    // The loop for the next connection, in turn.
    asio::any_io_executor next();
    unsigned size() const { return static_cast<unsigned>(contexts_.size()); }

    // Starts one thread per loop; each runs until stop(). A loop whose
    // handler throws ends the process with a report.
    void start();
    void stop();

  private:
    std::deque<asio::io_context> contexts_;  // io_context can neither move nor copy
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::atomic<unsigned> turn_{0};
};

}  // namespace startup
