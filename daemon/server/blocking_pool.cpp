#include "daemon/server/blocking_pool.h"

#include <pthread.h>

namespace server {

namespace {

// Enough for every connection's terminal messages to go on while a few
// discoveries or spawns wait on outside programs.
constexpr std::size_t kMaxThreads = 64;
constexpr std::chrono::seconds kKeepAlive{10};

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    work_ready_.notify_all();
    // Threads leave only once the queue is empty, so queued jobs still run.
    thread_ended_.wait(lock, [&] { return threads_.empty(); });
    join_finished(lock);
}

bool BlockingPool::submit(Job job) {
    std::unique_lock lock(mu_);
    if (stopping_) return false;
    join_finished(lock);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size() || threads_.size() >= max_threads_) {
        work_ready_.notify_one();
        return true;
    }
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    *self = std::thread([this, self] { work(self); });
    return true;
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(mu_);
    return threads_.size();
}

void BlockingPool::work(std::list<std::thread>::iterator self) {
    pthread_setname_np(pthread_self(), "orvane-blocking");
    std::unique_lock lock(mu_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woken = work_ready_.wait_for(lock, keep_alive_,
                                                    [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken) break;
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Whatever the job holds (its result slot, its share of the table)
        // goes before the lock is taken again.
        job = Job();
        lock.lock();
    }
    finished_.splice(finished_.end(), threads_, self);
    thread_ended_.notify_all();
}

void BlockingPool::join_finished(std::unique_lock<std::mutex>& lock) {
    if (finished_.empty()) return;
    std::list<std::thread> done;
    done.swap(finished_);
    lock.unlock();
    for (auto& thread : done)
        thread.join();
    lock.lock();
}

BlockingPool& blocking_pool() {
    static BlockingPool pool(kMaxThreads, kKeepAlive);
    return pool;
}

}  // namespace server
