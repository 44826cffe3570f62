/*
 * Checks how terminal events reach the main thread. A post marks its kind of event as pending, and
 * a drain delivers each pending kind once, in a fixed order instead of posting order. A post on
 * the main thread drains at once if the lock check allows it; otherwise the drain waits for a job
 * on the main executor. The tests run that executor by hand, so they decide when the next turn
 * comes. The last one uses a real terminal and its lock.
 */
#include "tervix/core/frame/terminal_event_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "tervix/core/frame/tests/frame_test_support.h"

namespace tervix {
namespace {

using testing_support::bytesOf;
using testing_support::sized;

struct QueueFixture {
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    // Held by pointer so that a test can destroy the queue while its job still waits in the
    // executor.
    std::unique_ptr<TerminalEventQueue> queue = std::make_unique<TerminalEventQueue>(main);
    std::vector<TerminalEvent> delivered;
    bool lockHeld = false;

    // A separate step, since one test posts before any handler is set. The second callback answers
    // whether events may be delivered right now.
    void configure() {
        queue->configure([this](TerminalEvent e) { delivered.push_back(e); },
                         [this] { return !lockHeld; });
    }
};

TEST(TerminalEventQueue, PostsFromAnotherThreadCoalesceIntoOneOrderedDrain) {
    QueueFixture f;
    f.configure();
    // Joining at once means that all three posts are complete before the checks, so the counts do
    // not depend on timing.
    std::thread([&] {
        f.queue->post(TerminalEvent::bell);
        f.queue->post(TerminalEvent::bell);
        f.queue->post(TerminalEvent::mouseModeChanged);
    }).join();
    EXPECT_TRUE(f.delivered.empty());
    EXPECT_EQ(f.main->pendingCount(), 1u);
    EXPECT_EQ(f.main->runPending(), 1u);
    // The two bells become one, and the mouse mode change comes first although it was posted last.
    EXPECT_EQ(f.delivered,
              (std::vector<TerminalEvent>{TerminalEvent::mouseModeChanged, TerminalEvent::bell}));
    EXPECT_EQ(f.queue->posts(), 3);
    EXPECT_EQ(f.queue->drains(), 1);
}

TEST(TerminalEventQueue, MainThreadPostUnderTheLockWaitsForTheNextTurn) {
    QueueFixture f;
    f.configure();
    f.lockHeld = true;
    f.queue->post(TerminalEvent::programStatusChanged);
    EXPECT_TRUE(f.delivered.empty());
    // Releasing the lock delivers nothing by itself; the event arrives only when the executor runs
    // its job.
    f.lockHeld = false;
    f.main->runPending();
    EXPECT_EQ(f.delivered, (std::vector<TerminalEvent>{TerminalEvent::programStatusChanged}));
}

TEST(TerminalEventQueue, MainThreadPostOutsideTheLockDeliversEverythingPendingAtOnce) {
    QueueFixture f;
    f.configure();
    f.lockHeld = true;
    f.queue->post(TerminalEvent::programStatusChanged);
    f.queue->post(TerminalEvent::bell);
    f.lockHeld = false;
    // This post finds the lock free and also takes along the two events left waiting, again in the
    // fixed order.
    f.queue->post(TerminalEvent::bufferActivated);
    EXPECT_EQ(f.delivered,
              (std::vector<TerminalEvent>{TerminalEvent::bufferActivated, TerminalEvent::bell,
                                          TerminalEvent::programStatusChanged}));
    // The job scheduled earlier finds nothing left.
    EXPECT_EQ(f.main->runPending(), 1u);
    EXPECT_EQ(f.delivered.size(), 3u);
    EXPECT_EQ(f.queue->posts(), 3);
    // The late job counts as a drain even though it had nothing to deliver.
    EXPECT_EQ(f.queue->drains(), 2);
}

TEST(TerminalEventQueue, UnconfiguredOrDestroyedQueuesDropTheirEvents) {
    QueueFixture f;
    f.queue->post(TerminalEvent::bell);
    // The drain uses up the event although no handler is set, so configuring afterwards does not
    // bring it back.
    f.main->runPending();
    EXPECT_EQ(f.queue->drains(), 1);
    f.configure();
    EXPECT_TRUE(f.delivered.empty());

    f.lockHeld = true;
    f.queue->post(TerminalEvent::bell);
    f.queue.reset();
    // The job outlives the queue and still runs, so it must notice that the queue is gone and do
    // nothing.
    EXPECT_EQ(f.main->runPending(), 1u);
    EXPECT_TRUE(f.delivered.empty());
    EXPECT_FALSE(terminalEventFromRaw(4));
    EXPECT_EQ(terminalEventFromRaw(2), TerminalEvent::bell);
}

// The view's delegate posts from inside a feed, under the terminal lock.
class PostingDelegate final : public TerminalDelegate {
  public:
    // Not owned, and to be set before the terminal is fed, because the callbacks use it unchecked.
    TerminalEventQueue* queue = nullptr;
    void send(Terminal&, std::span<const std::uint8_t>) override {}
    void bell(Terminal&) override { queue->post(TerminalEvent::bell); }
    void bufferActivated(Terminal&) override { queue->post(TerminalEvent::bufferActivated); }
    void mouseModeChanged(Terminal&) override { queue->post(TerminalEvent::mouseModeChanged); }
};

TEST(TerminalEventQueue, EventsOfAFeedArriveAfterTheFeedReleasedTheLock) {
    auto main = std::make_shared<ManualMainExecutor>();
    TerminalEventQueue queue(main);
    auto delegate = std::make_shared<PostingDelegate>();
    delegate->queue = &queue;
    Terminal terminal(delegate, sized(20, 5));
    std::vector<TerminalEvent> delivered;
    std::vector<bool> lockedAtDelivery;
    queue.configure(
        [&](TerminalEvent e) {
            delivered.push_back(e);
            lockedAtDelivery.push_back(terminal.terminalLock().isHeldByCurrentThread());
        },
        [&] { return !terminal.terminalLock().isHeldByCurrentThread(); });

    // Bell, alternate screen, bell, mouse mode, bell: the posts happen on this thread while the
    // feed holds the lock, so each of them has to wait.
    terminal.feedWithLock(bytesOf("\x07\x1b[?1049h\x07\x1b[?1000h\x07"));
    EXPECT_TRUE(delivered.empty());
    main->runPending();
    EXPECT_EQ(delivered, (std::vector<TerminalEvent>{TerminalEvent::bufferActivated,
                                                     TerminalEvent::mouseModeChanged,
                                                     TerminalEvent::bell}));
    EXPECT_EQ(lockedAtDelivery, (std::vector<bool>{false, false, false}));
    // Three bells among the posts, one delivery each kind.
    EXPECT_GE(queue.posts(), 5);
    EXPECT_EQ(queue.drains(), 1);
}

}  // namespace
}  // namespace tervix
