// A queue that runs closures one at a time, in order, on a thread of its own.
// The thread starts with the first post, so a queue nobody posts to costs
// nothing. Destroying the queue runs what was already posted, then stops
// the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tervix {

class SerialWorkQueue {
  public:
    using Work = std::function<void()>;

    // The label becomes the worker's thread tag.
    explicit SerialWorkQueue(std::string label);
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    // Any thread; never runs the work inline.
    void post(Work work);
    // Returns once everything posted before the call has run, so the worker
    // holds nothing a caller is about to release. Not from the worker itself.
    void waitUntilIdle();

    const std::string& label() const { return shared_->label; }

  private:
    // Owned jointly with the worker, so a queue destroyed from inside one of
    // its own work items can let the worker finish on its own.
    struct Shared {
        std::string label;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Work> items;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;  // guarded by shared_->mutex until stopping
};

}  // namespace tervix
