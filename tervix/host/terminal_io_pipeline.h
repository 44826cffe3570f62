// Reads a program's output from its pseudo-terminal master and hands it to a
// delegate in batches, on two threads: a gather thread that reads into a ring
// of four 64 KiB slots, and a reader thread that passes each filled slot to
// the delegate and frees it.
//
// While the delegate is busy the gather thread keeps filling the current slot
// for a short while, so a fast writer makes a few large batches; while it is
// idle, data is handed over at once. With all four slots full the gather
// thread stops reading, so the program blocks on a full terminal instead of
// this process buffering without limit.
//
// Lock: one mutex per worker guards the ring, the phase and the descriptors
// (whenever they are closed); no thread holds it during read, poll or a
// delegate call. The sink's lock is held only to load its two references.
#pragma once

#include <poll.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "tervix/core/threads/locked.h"

namespace tervix {

class TerminalIOPipeline;

// Called on the pipeline's reader thread, one batch at a time, in order. The
// pipeline is passed as an identity only: it may be gone by the time a call
// returns, so a delegate compares it and never uses it.
class TerminalIOPipelineDelegate {
  public:
    virtual ~TerminalIOPipelineDelegate() = default;
    // The bytes are borrowed for the call.
    virtual void pipelineReceived(const TerminalIOPipeline* pipeline,
                                  std::span<const std::uint8_t> bytes) = 0;
    // The program's output has ended (not reported after a drain or a shutdown).
    virtual void pipelineReachedEOF(const TerminalIOPipeline* pipeline) = 0;
};

// Nanoseconds on the monotonic clock, `seconds` from now: now for a value
// that is not positive (or not a number), the largest value on overflow.
std::uint64_t uptimeDeadline(double seconds);
std::uint64_t uptimeNow();

class TerminalIOPipelineSink {
  public:
    explicit TerminalIOPipelineSink(std::weak_ptr<TerminalIOPipelineDelegate> delegate)
        : state_(State{std::move(delegate), nullptr}) {}

    void attach(const TerminalIOPipeline* pipeline);
    // Later batches are dropped.
    void detach();
    void received(std::span<const std::uint8_t> bytes);
    void reachedEOF();

  private:
    struct State {
        std::weak_ptr<TerminalIOPipelineDelegate> delegate;
        const TerminalIOPipeline* pipeline;
    };
    Locked<State> state_;
};

class TerminalIOPipelineWorker : public std::enable_shared_from_this<TerminalIOPipelineWorker> {
  public:
    static constexpr std::size_t slotCount = 4;
    static constexpr std::size_t slotSize = 65536;

    TerminalIOPipelineWorker(int fd, std::shared_ptr<TerminalIOPipelineSink> sink);
    ~TerminalIOPipelineWorker();
    TerminalIOPipelineWorker(const TerminalIOPipelineWorker&) = delete;
    TerminalIOPipelineWorker& operator=(const TerminalIOPipelineWorker&) = delete;

    // Once; later calls do nothing.
    void start();
    // Both return whether the caller is not one of this worker's threads, so
    // may wait for them.
    bool requestDrain(std::uint64_t deadline);
    bool requestShutdown();
    // Until both threads have finished, or until `deadline` (uptime ns).
    void waitForThreads(std::optional<std::uint64_t> deadline = std::nullopt);
    bool isWorkerThread() const;

  private:
    enum class Phase : std::uint8_t { streaming, draining, quitting };
    enum class Outcome : std::uint8_t { full, partial, last };
    enum class Wait : std::uint8_t { nextPass, leave };

    void gatherLoop();
    void readerLoop();
    // After a partial batch or with an empty slot: blocks until there is
    // data, a wake-up or a hang-up.
    Wait blockingWait();
    Outcome fillSlot(std::uint8_t* slot, std::size_t& length, Phase passPhase);
    void publish(std::size_t length);
    bool drainDeadlinePassed() const;  // caller holds mutex_
    Phase currentPhase();
    void leaveThread(bool gather);
    void closeDescriptors();
    void closeDescriptorsLocked();
    void markCurrentThread();

    std::shared_ptr<TerminalIOPipelineSink> sink_;
    std::mutex mutex_;
    std::condition_variable condition_;
    int fd_;
    int controlReadFd_ = -1;
    int controlWriteFd_ = -1;
    int idleReadFd_ = -1;
    int idleWriteFd_ = -1;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::array<std::size_t, slotCount> lens_{};
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t count_ = 0;
    bool bridging_ = false;
    bool done_ = false;
    Phase phase_ = Phase::streaming;
    std::uint64_t drainDeadline_ = 0;
    int remainingThreads_ = 0;
    bool descriptorsClosed_ = false;
    bool started_ = false;
    bool wakePipesReady_ = false;
};

class TerminalIOPipeline {
  public:
    // Takes the master descriptor; nothing runs until worker().start().
    TerminalIOPipeline(int fd, std::weak_ptr<TerminalIOPipelineDelegate> delegate);
    // Shuts the threads down, waits for them unless called on one of them,
    // then detaches the delegate. Closes the descriptor.
    ~TerminalIOPipeline();
    TerminalIOPipeline(const TerminalIOPipeline&) = delete;
    TerminalIOPipeline& operator=(const TerminalIOPipeline&) = delete;

    TerminalIOPipelineWorker& worker() { return *worker_; }
    void detach() { sink_->detach(); }

  private:
    std::shared_ptr<TerminalIOPipelineSink> sink_;
    std::shared_ptr<TerminalIOPipelineWorker> worker_;
};

}  // namespace tervix
