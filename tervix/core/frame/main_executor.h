// The main thread as the frame pipeline needs it: to tell whether code runs
// there and to run work there later. The view supplies its toolkit's; tests
// and benchmarks use ManualMainExecutor, which runs posted work when told.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tervix {

class MainExecutor {
  public:
    virtual ~MainExecutor() = default;
    virtual bool isMainThread() const = 0;
    // Runs the work on the main thread in a later turn, never inline.
    virtual void post(std::function<void()> work) = 0;
};

// The main thread is the one that created it.
class ManualMainExecutor final : public MainExecutor {
  public:
    ManualMainExecutor() : mainThread_(std::this_thread::get_id()) {}
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    void post(std::function<void()> work) override;
    // Runs what was posted before the call, on the calling thread (which
    // must be the main thread); returns how many jobs ran.
    std::size_t runPending();
    std::size_t pendingCount() const;

  private:
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace tervix
