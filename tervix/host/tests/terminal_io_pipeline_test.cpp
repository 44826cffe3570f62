/*
 * Feeds a TerminalIOPipeline from plain pipes and checks that bytes arrive whole and in order, and
 * how it stops: at the end of input, on a drain request or on release. A PipelineRecorder gathers
 * batches while the test writes to the other end of the pipe, and its eof slot is set only by an
 * end report. Reading begins with worker().start(). The pipeline closes the read end it was given;
 * the write end stays with the test.
 */
#include "tervix/host/terminal_io_pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tervix/host/tests/host_test_support.h"

namespace tervix {
namespace {

// Records batches; optionally slow, optionally runs a hook inside a batch.
class PipelineRecorder : public TerminalIOPipelineDelegate {
  public:
    // The delay and the hook are read during batches without a lock, so they are to be set before
    // the worker starts.
    std::chrono::microseconds delay{0};
    std::function<void()> onBatch;

    void pipelineReceived(const TerminalIOPipeline*, std::span<const std::uint8_t> bytes) override {
        // Sleeps outside the lock, so a test calling batches() is not held up by a slow delegate.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        {
            std::lock_guard lock(mutex_);
            batches_.emplace_back(bytes.begin(), bytes.end());
        }
        // Runs after the batch is stored and the lock released, so a hook that releases the
        // pipeline does not lose the batch it was called for.
        if (onBatch) onBatch();
    }
    void pipelineReachedEOF(const TerminalIOPipeline*) override { eof.set(true); }

    std::vector<std::string> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    std::string all() {
        std::string out;
        for (const auto& b : batches())
            out += b;
        return out;
    }
    host_test::Slot<bool> eof;

  private:
    std::mutex mutex_;
    std::vector<std::string> batches_;
};

// Has no destructor on purpose of ownership: the pipeline closes the read end and the test closes
// the write end, so closing here would do it twice.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

// F_GETFD fails on a closed descriptor. Numbers are reused, so the answer only means something
// while nothing else has been opened since.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(TerminalIOPipeline, ShortOutputIsOneBatchThenTheEnd) {
    auto recorder = std::make_shared<PipelineRecorder>();
    Pipe pipe;
    auto pipeline = std::make_unique<TerminalIOPipeline>(pipe.read, recorder);
    pipeline->worker().start();
    ASSERT_EQ(::write(pipe.write, "0123456789", 10), 10);
    ::close(pipe.write);
    ASSERT_TRUE(recorder->eof.wait());
    // Ten bytes written in one go stay one batch, and closing the write end adds no empty batch
    // after it.
    EXPECT_EQ(recorder->batches(), std::vector<std::string>{"0123456789"});
    pipeline.reset();
    EXPECT_FALSE(isOpen(pipe.read));
}

TEST(TerminalIOPipeline, LargeOutputToASlowDelegateArrivesWholeInSlotSizedBatches) {
    auto recorder = std::make_shared<PipelineRecorder>();
    recorder->delay = std::chrono::milliseconds(2);
    Pipe pipe;
    auto pipeline = std::make_unique<TerminalIOPipeline>(pipe.read, recorder);
    pipeline->worker().start();
    std::string data(1 << 20, '\0');
    // The low byte of i * 7919 repeats every 256 bytes. Adding i / 65536 shifts each 64 KiB
    // stretch by one, so byte 0 is 0 and byte 65536 is 1, and stretches that are swapped or
    // repeated show up.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919 + i / 65536) & 0xFF);
    std::thread writer([&] {
        std::size_t at = 0;
        // A write may take only part of the data, so the loop goes on from where the last one
        // stopped.
        while (at < data.size()) {
            const ssize_t n = ::write(pipe.write, data.data() + at, data.size() - at);
            if (n > 0) at += static_cast<std::size_t>(n);
        }
        ::close(pipe.write);
    });
    ASSERT_TRUE(recorder->eof.wait());
    writer.join();
    EXPECT_EQ(recorder->all(), data);
    // An empty batch is never delivered, and none is larger than a slot. Fewer than 200 batches
    // for 1048576 bytes means more than 5242 bytes each on average.
    for (const auto& batch : recorder->batches()) {
        EXPECT_GE(batch.size(), 1u);
        EXPECT_LE(batch.size(), TerminalIOPipelineWorker::slotSize);
    }
    // The slow reader made the gather thread coalesce.
    EXPECT_LT(recorder->batches().size(), 200u);
}

TEST(TerminalIOPipeline, DrainWhileOutputFlowsStopsWithoutAnEndReport) {
    auto recorder = std::make_shared<PipelineRecorder>();
    recorder->delay = std::chrono::milliseconds(1);
    Pipe pipe;
    auto pipeline = std::make_unique<TerminalIOPipeline>(pipe.read, recorder);
    pipeline->worker().start();
    std::atomic<bool> stop{false};
    // The writer outlives the read end.
    ::signal(SIGPIPE, SIG_IGN);
    // The write end is made non-blocking, so a full pipe does not keep the thread from seeing
    // stop. Once the read end is closed, writes fail with an error because SIGPIPE is ignored.
    std::thread writer([&] {
        const std::string chunk(4096, 'x');
        ::fcntl(pipe.write, F_SETFL, O_NONBLOCK);
        while (!stop) {
            if (::write(pipe.write, chunk.data(), chunk.size()) < 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Makes sure output is flowing before the drain is requested.
    ASSERT_TRUE(host_test::eventually([&] { return !recorder->batches().empty(); }));
    const std::uint64_t deadline = uptimeDeadline(0.1);
    ASSERT_TRUE(pipeline->worker().requestDrain(deadline));
    // Both threads finish, whether the deadline or a pause in the flow ends
    // the drain first.
    pipeline->worker().waitForThreads();
    // Taken once both threads have finished; the same count at the end of the test shows that no
    // batch came later.
    const std::size_t delivered = recorder->batches().size();
    stop = true;
    writer.join();
    ::close(pipe.write);
    // A drain that was asked for is not the end of the input, so it gives no end report, yet the
    // descriptor is closed.
    EXPECT_FALSE(recorder->eof.isSet());
    EXPECT_FALSE(isOpen(pipe.read));
    EXPECT_EQ(recorder->batches().size(), delivered);
}

TEST(TerminalIOPipeline, ReleasedFromInsideABatchStopsWithoutDeadlock) {
    auto recorder = std::make_shared<PipelineRecorder>();
    Pipe pipe;
    std::shared_ptr<TerminalIOPipeline> pipeline =
        std::make_shared<TerminalIOPipeline>(pipe.read, recorder);
    // Guards the pipeline pointer, which the test thread uses to start the worker and the hook
    // resets from inside a batch.
    std::mutex holder;
    recorder->onBatch = [&] {
        std::lock_guard lock(holder);
        // Drops the last reference on the thread that is delivering the batch, so the destructor
        // must not wait for that same thread.
        pipeline.reset();
    };
    {
        std::lock_guard lock(holder);
        pipeline->worker().start();
    }
    ASSERT_EQ(::write(pipe.write, "bye", 3), 3);
    // The threads end on their own and close the descriptor, no end report.
    EXPECT_TRUE(host_test::eventually([&] { return !isOpen(pipe.read); }));
    {
        std::lock_guard lock(holder);
        EXPECT_EQ(pipeline, nullptr);
    }
    ::close(pipe.write);
    EXPECT_FALSE(recorder->eof.isSet());
    // The batch during which the pipeline was released still counts in full.
    EXPECT_EQ(recorder->all(), "bye");
}

TEST(TerminalIOPipeline, ReleasedBeforeStartingClosesEverythingAndStartsNothing) {
    const auto before = host_test::openDescriptors();
    auto recorder = std::make_shared<PipelineRecorder>();
    Pipe pipe;
    ::close(pipe.write);
    {
        // Destroyed at the end of this block without start() having been called, so the destructor
        // alone has to close the descriptors.
        TerminalIOPipeline pipeline(pipe.read, recorder);
        EXPECT_GE(host_test::openedSince(before).size(), 2u);  // the wake pipes
    }
    EXPECT_TRUE(host_test::openedSince(before).empty());
    EXPECT_TRUE(recorder->batches().empty());
    EXPECT_FALSE(recorder->eof.isSet());
}

TEST(TerminalIOPipeline, ADescriptorThatCannotBeReadEndsAtOnce) {
    auto recorder = std::make_shared<PipelineRecorder>();
    TerminalIOPipeline pipeline(-1, recorder);
    pipeline.worker().start();
    // Checked without waiting: the end has to be reported by the time start() returns.
    EXPECT_TRUE(recorder->eof.isSet());
}

TEST(TerminalIOPipeline, UptimeDeadline) {
    const std::uint64_t before = uptimeNow();
    // Zero, negative and NaN delays all give a deadline of now, which the readings taken before
    // and after enclose.
    for (const double seconds : {0.0, -1.0, std::nan("")}) {
        const std::uint64_t d = uptimeDeadline(seconds);
        EXPECT_GE(d, before);
        EXPECT_LE(d, uptimeNow());
    }
    // Delays too long for 64 bits stop at the largest value and do not wrap round to an early
    // deadline.
    EXPECT_EQ(uptimeDeadline(1e30), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(uptimeDeadline(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t later = uptimeDeadline(2.0);
    // Deadlines are in nanoseconds, so 2.0 seconds adds 2000000000. The second reading of the
    // clock allows for time passing between the calls.
    EXPECT_GE(later, before + 2'000'000'000ULL);
    EXPECT_LE(later, uptimeNow() + 2'000'000'000ULL);
}

}  // namespace
}  // namespace tervix
