/*
 * Moves output from a descriptor to a delegate through a ring of slots shared by two detached
 * threads. gatherLoop() fills the slot at head_ with fillSlot() and publishes it; readerLoop()
 * lends the slot at tail_ to the sink and frees it afterwards. count_, changed under the mutex,
 * decides which thread owns a slot, so the bytes themselves need no lock. The phase only moves
 * forward, from streaming towards quitting, and a byte in the control pipe gets the gather thread
 * out of poll to notice. The last thread to leave closes the descriptors.
 */
#include "tervix/host/terminal_io_pipeline.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tervix {
namespace {

// Partial batches smaller than this go out at once; larger ones wait a moment
// for more while the reader is busy.
constexpr std::size_t kSmallBatch = 1024;
constexpr int kImmediateRereads = 16;
constexpr int kBridgePollMilliseconds = 1;
// Just under 3 ms and compared with >, so bridging stops from 3,000,000 ns on. The time runs from
// the first bridge of a slot, even if data keeps arriving.
constexpr std::uint64_t kBridgeLimitNanoseconds = 2'999'999;

// Which worker, if any, the current thread runs for.
thread_local const TerminalIOPipelineWorker* currentWorker = nullptr;

bool makePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

void wake(int fd) {
    if (fd < 0) return;
    const std::uint8_t one = 1;
    // A full pipe already holds a wake-up.
    while (::write(fd, &one, 1) < 0 && errno == EINTR) {
    }
}

// A read shorter than 16 bytes, or one that fails with EAGAIN, means the pipe is empty: 20 queued
// bytes take reads of 16 and 4. The pipe must be non-blocking, or a queue of exactly 16 would hang
// the second read.
void emptyPipe(int fd) {
    std::uint8_t scratch[16];
    for (;;) {
        const ssize_t n = ::read(fd, scratch, sizeof scratch);
        if (n < 0 && errno == EINTR) continue;
        if (n < static_cast<ssize_t>(sizeof scratch)) return;
    }
}

// May return early, on a notification, a spurious wake-up or the one-day cap, so callers check
// their condition and the clock again in a loop.
template <typename Lock>
void waitUntilUptime(std::condition_variable& condition, Lock& lock, std::uint64_t deadline) {
    const std::uint64_t now = uptimeNow();
    if (deadline <= now) return;
    const std::uint64_t left = deadline - now;
    // Beyond a day is as good as forever, and keeps the duration in range.
    if (left > 86'400'000'000'000ULL) {
        condition.wait_for(lock, std::chrono::hours(24));
    } else {
        condition.wait_for(lock, std::chrono::nanoseconds(left));
    }
}

}  // namespace

std::uint64_t uptimeNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t uptimeDeadline(double seconds) {
    const std::uint64_t now = uptimeNow();
    if (!(seconds > 0)) return now;
    const double nanoseconds = seconds * 1e9;
    const double room = static_cast<double>(std::numeric_limits<std::uint64_t>::max() - now);
    // Checked as doubles before the cast, because converting a double beyond the range of uint64_t
    // is undefined. 0.5 s gives 500,000,000 ns, far below the room normally left.
    if (!(nanoseconds < room)) return std::numeric_limits<std::uint64_t>::max();
    return now + static_cast<std::uint64_t>(nanoseconds);
}

// ---- Sink ----

void TerminalIOPipelineSink::attach(const TerminalIOPipeline* pipeline) {
    state_.withLock([&](State& s) { s.pipeline = pipeline; });
}

void TerminalIOPipelineSink::detach() {
    // The delegate reference dies outside the lock.
    std::weak_ptr<TerminalIOPipelineDelegate> old;
    state_.withLock([&](State& s) {
        old = std::move(s.delegate);
        s.delegate.reset();
        s.pipeline = nullptr;
    });
}

void TerminalIOPipelineSink::received(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<TerminalIOPipelineDelegate> delegate;
    const TerminalIOPipeline* pipeline = nullptr;
    // Both references are copied under the lock and used after it, so a delegate may call detach()
    // from inside the call without deadlock. A detach() on another thread does not wait for a call
    // already under way.
    state_.withLock([&](State& s) {
        delegate = s.delegate.lock();
        pipeline = s.pipeline;
    });
    if (delegate && pipeline) delegate->pipelineReceived(pipeline, bytes);
}

void TerminalIOPipelineSink::reachedEOF() {
    std::shared_ptr<TerminalIOPipelineDelegate> delegate;
    const TerminalIOPipeline* pipeline = nullptr;
    state_.withLock([&](State& s) {
        delegate = s.delegate.lock();
        pipeline = s.pipeline;
    });
    if (delegate && pipeline) delegate->pipelineReachedEOF(pipeline);
}

// ---- Worker ----

TerminalIOPipelineWorker::TerminalIOPipelineWorker(int fd,
                                                   std::shared_ptr<TerminalIOPipelineSink> sink)
    : sink_(std::move(sink)),
      fd_(fd),
      storage_(new std::uint8_t[slotCount * slotSize]) {
    // Both pipes must exist: without them start() runs no threads, because a blocked poll could
    // not be woken.
    wakePipesReady_ =
        makePipe(controlReadFd_, controlWriteFd_) && makePipe(idleReadFd_, idleWriteFd_);
}

TerminalIOPipelineWorker::~TerminalIOPipelineWorker() {
    closeDescriptors();
}

bool TerminalIOPipelineWorker::isWorkerThread() const {
    return currentWorker == this;
}

void TerminalIOPipelineWorker::markCurrentThread() {
    currentWorker = this;
}

void TerminalIOPipelineWorker::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        // Set before either thread exists, so a waiter cannot see 0 while they are starting.
        remainingThreads_ = 2;
    }
    bool nonBlocking = false;
    // fillSlot() takes EAGAIN as the sign that the terminal is empty, so a descriptor that cannot
    // be made non-blocking is not read at all.
    if (wakePipesReady_ && fd_ >= 0) {
        const int flags = ::fcntl(fd_, F_GETFL);
        nonBlocking = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    if (nonBlocking) {
        // The threads keep the worker alive; the pipeline may go first.
        auto self = shared_from_this();
        std::thread([self] { self->gatherLoop(); }).detach();
        std::thread([self] { self->readerLoop(); }).detach();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        remainingThreads_ = 0;
    }
    condition_.notify_all();
    closeDescriptors();
    // No thread will report the end, so the caller of start() does it through the sink at once.
    sink_->reachedEOF();
}

bool TerminalIOPipelineWorker::drainDeadlinePassed() const {
    return phase_ == Phase::draining && uptimeNow() >= drainDeadline_;
}

TerminalIOPipelineWorker::Phase TerminalIOPipelineWorker::currentPhase() {
    std::lock_guard lock(mutex_);
    return phase_;
}

bool TerminalIOPipelineWorker::requestShutdown() {
    bool wasStarted = false;
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::quitting;
        // The phase is set before the byte is written, so whoever empties the pipe and then reads
        // the phase sees the change. Writing under the mutex also keeps the descriptor from being
        // closed in between.
        wake(controlWriteFd_);
        wasStarted = started_;
    }
    condition_.notify_all();
    if (!wasStarted) closeDescriptors();
    return !isWorkerThread();
}

bool TerminalIOPipelineWorker::requestDrain(std::uint64_t deadline) {
    bool wasStarted = false;
    {
        std::lock_guard lock(mutex_);
        // A drain never replaces a shutdown or an earlier drain.
        if (phase_ == Phase::streaming) {
            phase_ = Phase::draining;
            drainDeadline_ = deadline;
        }
        wake(controlWriteFd_);
        wasStarted = started_;
        if (!wasStarted) done_ = true;
    }
    condition_.notify_all();
    if (!wasStarted) closeDescriptors();
    return !isWorkerThread();
}

void TerminalIOPipelineWorker::waitForThreads(std::optional<std::uint64_t> deadline) {
    std::unique_lock lock(mutex_);
    while (remainingThreads_ > 0) {
        if (!deadline) {
            condition_.wait(lock);
        } else {
            if (uptimeNow() >= *deadline) return;
            waitUntilUptime(condition_, lock, *deadline);
        }
    }
}

void TerminalIOPipelineWorker::closeDescriptors() {
    std::lock_guard lock(mutex_);
    closeDescriptorsLocked();
}

void TerminalIOPipelineWorker::closeDescriptorsLocked() {
    // Several paths get here: the destructor, a request before start(), a failed start and the
    // last thread to leave. Closing a number twice could hit a descriptor opened since by other
    // code.
    if (descriptorsClosed_) return;
    descriptorsClosed_ = true;
    for (int* fd : {&fd_, &controlReadFd_, &controlWriteFd_, &idleReadFd_, &idleWriteFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void TerminalIOPipelineWorker::leaveThread(bool gather) {
    {
        std::lock_guard lock(mutex_);
        if (gather) done_ = true;
        // Closed before the count reaches 0, so whoever waits for the threads
        // finds the descriptors closed.
        if (remainingThreads_ == 1) closeDescriptorsLocked();
        --remainingThreads_;
    }
    condition_.notify_all();
    currentWorker = nullptr;
}

// ---- Gather thread ----

void TerminalIOPipelineWorker::publish(std::size_t length) {
    {
        std::lock_guard lock(mutex_);
        // The slot was filled without the lock; raising count_ is what makes it visible to the
        // reader. head_ goes from 3 back to 0, and head_ == tail_ means either empty or full,
        // which count_ tells apart.
        lens_[head_] = length;
        head_ = (head_ + 1) % slotCount;
        ++count_;
    }
    condition_.notify_all();
}

TerminalIOPipelineWorker::Wait TerminalIOPipelineWorker::blockingWait() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {controlReadFd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wait::leave;
        }
        if (fds[1].revents & POLLIN) {
            emptyPipe(controlReadFd_);
            const Phase phase = currentPhase();
            if (phase == Phase::quitting) return Wait::leave;
            if (phase == Phase::draining) return Wait::nextPass;
            continue;
        }
        // Tested before the hang-up flags: a terminal whose program has gone can still hold unread
        // output.
        if (fds[0].revents & POLLIN) return Wait::nextPass;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::leave;
    }
}

// Reads into one slot until it is full, the output ends, or handing over what is there beats
// waiting. The outcome last can come with a length above 0, so the caller must publish before it
// acts on the outcome. passPhase is fixed for the whole pass, even if the phase changes meanwhile.
TerminalIOPipelineWorker::Outcome TerminalIOPipelineWorker::fillSlot(std::uint8_t* slot,
                                                                     std::size_t& length,
                                                                     Phase passPhase) {
    pollfd bridgeFds[3] = {
        {fd_, POLLIN, 0}, {controlReadFd_, POLLIN, 0}, {idleReadFd_, POLLIN, 0}};
    int rereads = 0;
    bool bridged = false;
    std::uint64_t bridgeStart = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, slot + length, slotSize - length);
        if (n > 0) {
            length += static_cast<std::size_t>(n);
            rereads = 0;
            if (passPhase == Phase::draining) {
                std::lock_guard lock(mutex_);
                if (drainDeadlinePassed()) return Outcome::last;
            }
            if (length == slotSize) return Outcome::full;
            continue;
        }
        if (n == 0) return Outcome::last;
        if (errno == EINTR) continue;
        // After the program exited, nothing more to read now means the end.
        if (errno != EAGAIN || passPhase != Phase::streaming) return Outcome::last;

        if (length == 0) {
            if (blockingWait() == Wait::leave) return Outcome::last;
            // A drain re-reads under its own rules in the next pass.
            if (currentPhase() != Phase::streaming) return Outcome::partial;
            continue;
        }
        if (length < kSmallBatch) return Outcome::partial;
        if (rereads < kImmediateRereads) {
            ++rereads;
            continue;
        }
        // Bridge: the reader is busy, so wait briefly for more to coalesce.
        const std::uint64_t now = uptimeNow();
        if (bridged && now - bridgeStart > kBridgeLimitNanoseconds) return Outcome::partial;
        {
            // A slot still counts while the delegate works on it, so 0 means the reader is idle.
            // Testing count_ and setting bridging_ under one lock leaves no gap: the reader either
            // frees its last slot before this test or sees the flag and writes the wake byte.
            std::lock_guard lock(mutex_);
            if (count_ == 0) return Outcome::partial;
            bridging_ = true;
        }
        if (!bridged) {
            bridged = true;
            bridgeStart = now;
        }
        const int ready = ::poll(bridgeFds, 3, kBridgePollMilliseconds);
        // Saved at once, because the mutex calls below may change errno.
        const int pollErrno = errno;
        {
            std::lock_guard lock(mutex_);
            bridging_ = false;
        }
        if (ready < 0 && pollErrno == EINTR) continue;
        if (ready <= 0) return Outcome::partial;
        if (bridgeFds[1].revents & POLLIN) {
            emptyPipe(controlReadFd_);
            if (currentPhase() != Phase::streaming) return Outcome::last;
            continue;
        }
        // The reader ran dry, so the batch goes now. A byte written just after a poll timed out
        // stays in the pipe and ends a later bridge early, which costs only a smaller batch.
        if (bridgeFds[2].revents & POLLIN) {
            emptyPipe(idleReadFd_);
            return Outcome::partial;
        }
    }
}

void TerminalIOPipelineWorker::gatherLoop() {
    markCurrentThread();
    ::pthread_setname_np(::pthread_self(), "tervix-gather");
    for (;;) {
        Phase passPhase;
        std::size_t slotIndex;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (phase_ == Phase::quitting || drainDeadlinePassed()) {
                    lock.unlock();
                    return leaveThread(true);
                }
                if (count_ < slotCount) break;
                if (phase_ == Phase::draining) {
                    waitUntilUptime(condition_, lock, drainDeadline_);
                } else {
                    condition_.wait(lock);
                }
            }
            passPhase = phase_;
            slotIndex = head_;
        }
        std::size_t length = 0;
        const Outcome outcome = fillSlot(storage_.get() + slotIndex * slotSize, length, passPhase);
        if (length > 0) publish(length);
        if (outcome == Outcome::last) return leaveThread(true);
        // A partial batch went out, so the thread sleeps in poll until there is more to read. A
        // full slot skips this and goes straight to the next pass.
        if (outcome == Outcome::partial && length > 0 && blockingWait() == Wait::leave)
            return leaveThread(true);
    }
}

// ---- Reader thread ----

void TerminalIOPipelineWorker::readerLoop() {
    markCurrentThread();
    ::pthread_setname_np(::pthread_self(), "tervix-parse");
    for (;;) {
        std::size_t slotIndex;
        std::size_t length;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Tested before done_, so slots filled before the gather thread ended are
                // delivered ahead of the end report.
                if (count_ > 0) break;
                if (done_) {
                    const bool ended = phase_ == Phase::streaming;
                    lock.unlock();
                    if (ended) sink_->reachedEOF();
                    return leaveThread(false);
                }
                if (phase_ == Phase::draining) {
                    if (uptimeNow() >= drainDeadline_) {
                        lock.unlock();
                        return leaveThread(false);
                    }
                    waitUntilUptime(condition_, lock, drainDeadline_);
                } else {
                    condition_.wait(lock);
                }
            }
            // Filled slots still in the ring are dropped once the deadline has passed.
            if (drainDeadlinePassed()) {
                lock.unlock();
                return leaveThread(false);
            }
            slotIndex = tail_;
            length = lens_[tail_];
        }
        // The slot stays counted during the call, so the gather thread cannot overwrite the bytes
        // the delegate is reading.
        sink_->received({storage_.get() + slotIndex * slotSize, length});
        int wakeFd = -1;
        {
            std::lock_guard lock(mutex_);
            lens_[tail_] = 0;
            tail_ = (tail_ + 1) % slotCount;
            --count_;
            if (count_ == 0 && bridging_) wakeFd = idleWriteFd_;
        }
        condition_.notify_all();
        // The descriptors stay open while this thread is counted.
        wake(wakeFd);
    }
}

// ---- Pipeline ----

TerminalIOPipeline::TerminalIOPipeline(int fd, std::weak_ptr<TerminalIOPipelineDelegate> delegate)
    : sink_(std::make_shared<TerminalIOPipelineSink>(std::move(delegate))),
      worker_(std::make_shared<TerminalIOPipelineWorker>(fd, sink_)) {
    // No thread runs before start(), so no batch can reach the sink while its pipeline is still
    // null.
    sink_->attach(this);
}

TerminalIOPipeline::~TerminalIOPipeline() {
    // On a worker thread, waiting would mean waiting for itself; the threads then finish on their
    // own shared_ptr to the worker, which keeps the sink alive too.
    if (worker_->requestShutdown()) worker_->waitForThreads();
    sink_->detach();
}

}  // namespace tervix
