/*
 * Runs posted closures in order on one worker thread. The queue object and the worker share one
 * state block: post appends to its deque under its mutex and wakes the worker, which takes one
 * item at a time and runs it unlocked. Destruction sets a flag that ends the worker only once the
 * deque is empty.
 */
#include "tervix/core/threads/serial_work_queue.h"

#include <utility>

#include "tervix/core/threads/thread_tag.h"

namespace tervix {

SerialWorkQueue::SerialWorkQueue(std::string label) : shared_(std::make_shared<Shared>()) {
    shared_->label = std::move(label);
}

SerialWorkQueue::~SerialWorkQueue() {
    std::thread worker;
    {
        std::lock_guard guard(shared_->mutex);
        shared_->stopping = true;
        // Moved out under the mutex because post reads worker_ under it; the join must happen
        // unlocked, since the worker needs the mutex to drain.
        worker = std::move(worker_);
    }
    shared_->wake.notify_all();
    if (!worker.joinable()) return;
    // Joining itself would deadlock; the worker drains and exits by itself.
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
    } else {
        worker.join();
    }
}

void SerialWorkQueue::post(Work work) {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->items.push_back(std::move(work));
        if (!worker_.joinable() && !shared_->stopping) {
            // Captures the shared block and not this, so a detached worker can outlive the queue
            // object.
            worker_ = std::thread([shared = shared_] { run(shared); });
        }
    }
    shared_->wake.notify_one();
}

void SerialWorkQueue::waitUntilIdle() {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    post([&] {
        std::lock_guard lock(mutex);
        done = true;
        // Notifying with the mutex held keeps the waiter from returning and destroying ran during
        // this call.
        ran.notify_all();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void SerialWorkQueue::run(const std::shared_ptr<Shared>& shared) {
    setCurrentThreadTag(shared->label);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->items.empty() || shared->stopping; });
        if (shared->items.empty()) return;
        Work work = std::move(shared->items.front());
        shared->items.pop_front();
        lock.unlock();
        work();
        // Whatever the work captured goes before the lock is taken again.
        work = nullptr;
        lock.lock();
    }
}

}  // namespace tervix
