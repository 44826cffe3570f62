#include "tervix/view/driver/refresh_clock.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "tervix/view/driver/refresh_tick_source.h"
#include "tervix/view/tests/qt_test_application.h"

namespace tervix {
namespace {

using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

// Views' sources tick in one pass of the event loop: one started during
// another's tick has its first tick with that one's next, before anything
// the first tick posted runs; a source destroyed by another's tick is not
// ticked; a paused one is not ticked again.
TEST(RefreshClock, SourcesStartedApartTickInTheSamePass) {
    qtTestApplication();
    std::vector<std::string> log;
    auto a = std::make_unique<RefreshTickSource>(50.0);
    auto b = std::make_unique<RefreshTickSource>(50.0);
    auto c = std::make_unique<RefreshTickSource>(50.0);
    int aTicks = 0;
    a->setTick([&] {
        ++aTicks;
        log.push_back("a" + std::to_string(aTicks));
        if (aTicks == 1) {
            b->startAfter(0);
            c->startAfter(0);
        }
        QTimer::singleShot(0, [&log, n = aTicks] { log.push_back("posted" + std::to_string(n)); });
        if (aTicks == 3) c.reset();
    });
    b->setTick([&] {
        log.push_back("b");
        b->pause();
    });
    c->setTick([&] { log.push_back("c"); });
    a->start();
    ASSERT_TRUE(processEventsUntil([&] { return aTicks >= 4; }, 5000));
    a->pause();
    EXPECT_FALSE(a->isRunning());
    const std::vector<std::string> expected{"a1",      "posted1", "a2",      "b",  "c",
                                            "posted2", "a3",      "posted3", "a4", "posted4"};
    EXPECT_EQ(
        std::vector<std::string>(log.begin(), log.begin() + std::min(log.size(), expected.size())),
        expected);
}

// A first tick asked for after a delay comes no sooner (the clock counts a
// tick due within a millisecond as due), and the ticks go on until paused.
TEST(RefreshClock, AFirstTickAskedForAfterADelayComesNoSooner) {
    qtTestApplication();
    RefreshTickSource source(25.0);
    std::vector<RefreshClock::Clock::time_point> ticks;
    source.setTick([&] { ticks.push_back(RefreshClock::Clock::now()); });
    const auto asked = RefreshClock::Clock::now();
    source.startAfter(30'000'000);
    EXPECT_TRUE(source.isRunning());
    ASSERT_TRUE(processEventsUntil([&] { return ticks.size() >= 3; }, 5000));
    source.pause();
    EXPECT_FALSE(source.isRunning());
    EXPECT_GE(ticks[0] - asked, std::chrono::milliseconds(29));
    const std::size_t seen = ticks.size();
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(ticks.size(), seen);
}

}  // namespace
}  // namespace tervix
