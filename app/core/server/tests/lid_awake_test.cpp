// Staying awake with the lid closed: the inhibitor follows the option and
// the power source, and losing it with the lid closed sleeps at once.
#include "app/core/server/lid_awake.h"

#include <gtest/gtest.h>

#include "app/core/server/server_pane_model.h"

namespace app {
namespace {

struct FakePower : PowerSystem {
    bool power = true;
    bool lid = false;
    bool fails = false;
    std::optional<std::string> missing;
    std::vector<std::string> calls;
    Result<void> available() override {
        if (missing) return fail(*missing);
        return {};
    }
    bool onPower() override { return power; }
    bool lidClosed() override { return lid; }
    Result<void> keepAwake(bool on) override {
        calls.push_back(on ? "hold" : "release");
        if (fails) return fail("logind would not hold the lid switch");
        return {};
    }
    void sleepNow() override { calls.push_back("sleep"); }
};

struct LidAwakeTest : ::testing::Test {
    FakePower power;
    MemoryUserDefaults defaults;
    LidAwake lid{power, defaults};
    std::vector<std::string> take() { return std::exchange(power.calls, {}); }
};

TEST_F(LidAwakeTest, LaunchAppliesOnceAndNeverSleeps) {
    power.lid = true;
    lid.start();
    EXPECT_EQ(take(), std::vector<std::string>{"release"});
    lid.apply(false);  // nothing changed
    EXPECT_TRUE(take().empty());
}

TEST_F(LidAwakeTest, FollowsThePowerSource) {
    defaults.setBoolean(kStayAwakeWithLidClosed, true);
    power.power = false;
    lid.start();
    EXPECT_EQ(take(), std::vector<std::string>{"release"});
    power.power = true;
    lid.apply(false);
    EXPECT_EQ(take(), std::vector<std::string>{"hold"});
    // Unplugged with the lid open: released, no sleep.
    power.power = false;
    lid.apply(false);
    EXPECT_EQ(take(), std::vector<std::string>{"release"});
    // Plugged in again, lid closed, unplugged: released, then asleep.
    power.power = true;
    lid.apply(false);
    power.lid = true;
    power.power = false;
    take();
    lid.apply(false);
    EXPECT_EQ(take(), (std::vector<std::string>{"release", "sleep"}));
}

TEST_F(LidAwakeTest, TheSwitchStoresAndApplies) {
    lid.start();
    take();
    ASSERT_TRUE(lid.setEnabled(true));
    EXPECT_EQ(defaults.boolean(kStayAwakeWithLidClosed), true);
    EXPECT_EQ(take(), std::vector<std::string>{"hold"});
    ASSERT_TRUE(lid.setEnabled(false));
    EXPECT_EQ(take(), std::vector<std::string>{"release"});  // lid open: no sleep
    ASSERT_TRUE(lid.setEnabled(true));
    power.lid = true;
    take();
    ASSERT_TRUE(lid.setEnabled(false));
    EXPECT_EQ(take(), (std::vector<std::string>{"release", "sleep"}));
    // Quitting lets go whatever was applied.
    lid.set(false);
    EXPECT_EQ(take(), std::vector<std::string>{"release"});
}

TEST_F(LidAwakeTest, AFailedInhibitorIsTriedAgain) {
    defaults.setBoolean(kStayAwakeWithLidClosed, true);
    power.fails = true;
    lid.start();
    EXPECT_EQ(lid.applied(), std::nullopt);
    lid.apply(false);
    EXPECT_EQ(take(), (std::vector<std::string>{"hold", "hold"}));
    power.fails = false;
    lid.apply(false);
    EXPECT_EQ(lid.applied(), true);
}

// Without the power system the switch must not stand on doing nothing: it
// fails with the reason and the option stays (or goes back) off.
TEST_F(LidAwakeTest, TurningOnWithoutThePowerSystemFailsAndStaysOff) {
    lid.start();
    take();
    power.missing = "Staying awake with the lid closed needs UPower on the system bus, and it "
                    "does not answer: no such name";
    const Result<void> refused = lid.setEnabled(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), *power.missing);
    EXPECT_FALSE(lid.enabled());
    EXPECT_TRUE(take().empty());

    // There, but the inhibitor is refused: off again, the inhibitor's reason.
    power.missing.reset();
    power.fails = true;
    const Result<void> held = lid.setEnabled(true);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.message(), "logind would not hold the lid switch");
    EXPECT_FALSE(lid.enabled());
    EXPECT_EQ(take(), (std::vector<std::string>{"hold"}));

    // On battery nothing is held yet, and nothing failed: the option is on.
    power.fails = false;
    power.power = false;
    ASSERT_TRUE(lid.setEnabled(true).ok());
    EXPECT_TRUE(lid.enabled());
    // Turning off never asks for the power system.
    power.missing = "gone";
    EXPECT_TRUE(lid.setEnabled(false).ok());
    EXPECT_FALSE(lid.enabled());
}

}  // namespace
}  // namespace app
