/*
 * Checks what the terminal tells its host, and what it keeps itself, when colours, pointer
 * pressure, focus and visibility are set from the program side instead of by escape sequences. The
 * setters run under the terminal's lock and the recording host counts the calls that come back.
 * The edge cases are a host that calls back into the terminal, a missing lock, and a host that has
 * gone away.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;

TEST(ModesHostReports, DefaultColoursNotifyOnceAndRebuildTheLabPalette) {
    ModesFixture f;
    const std::vector<Color> before = f.t().ansiColors();
    f.t().terminalLock().withLock([&] { f.t().setForegroundColor(Color(0xFFFF, 0, 0)); });
    EXPECT_EQ(f.t().foregroundColor(), Color(0xFFFF, 0, 0));
    EXPECT_EQ(f.host->foregroundCalls, 1);
    // One entry with no index stands for the whole change, so the host is not called once per
    // palette colour.
    EXPECT_EQ(f.host->colorChanges, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_NE(f.t().ansiColors(), before);

    f.t().terminalLock().withLock([&] { f.t().setBackgroundColor(Color(0, 0, 0x1000)); });
    EXPECT_EQ(f.t().backgroundColor(), Color(0, 0, 0x1000));
    EXPECT_EQ(f.host->colorChanges.size(), 2u);
}

TEST(ModesHostReports, TheXtermPaletteDoesNotDependOnTheDefaultColours) {
    TerminalOptions options = sized(20, 6);
    // With this strategy the palette is not derived from the defaults, so the foreground call
    // arrives without a palette change.
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    ModesFixture f(options);
    f.t().terminalLock().withLock([&] { f.t().setForegroundColor(Color(0xFFFF, 0, 0)); });
    EXPECT_EQ(f.host->foregroundCalls, 1);
    EXPECT_TRUE(f.host->colorChanges.empty());
}

// A host that sets the colour back through the terminal from its own
// notification must not recurse.
class EchoingHost : public testing_support::ModesHost {
  public:
    void setForegroundColor(Terminal& source, Color color) override {
        ++foregroundCalls;
        // The nested call is made with the same colour while the outer one is still running. It
        // must return without notifying again, or the two would call each other without end.
        source.setForegroundColor(color);
    }
};

TEST(ModesHostReports, ADelegateSettingTheColourBackDoesNotRecurse) {
    auto host = std::make_shared<EchoingHost>();
    Terminal t(host, sized(20, 6));
    t.terminalLock().withLock([&] { t.setForegroundColor(Color(1, 2, 3)); });
    EXPECT_EQ(host->foregroundCalls, 1);
    EXPECT_EQ(host->colorChanges.size(), 1u);
    EXPECT_EQ(t.foregroundColor(), Color(1, 2, 3));
}

TEST(ModesHostReports, CursorColourMayBeCleared) {
    ModesFixture f;
    f.t().terminalLock().withLock([&] {
        f.t().setCursorColor(Color(1, 1, 1));
        f.t().setCursorColor(std::nullopt);
    });
    // Both calls are reported in order; clearing arrives as an empty optional.
    EXPECT_EQ(f.host->cursorColors,
              (std::vector<std::optional<Color>>{Color(1, 1, 1), std::nullopt}));
    EXPECT_FALSE(f.t().cursorColor().has_value());
    EXPECT_TRUE(f.host->colorChanges.empty());
}

TEST(ModesHostReports, ForceClickGivesThePressLocation) {
    ModesFixture f;
    f.t().setPrimaryPointerPressLocation(Position{4, 2});
    f.t().terminalLock().withLock([&] {
        EXPECT_EQ(f.t().updatePressure(2, 0.75f), (Position{4, 2}));
        EXPECT_EQ(f.t().pressureStage(), 2);
        EXPECT_FLOAT_EQ(f.t().pressure(), 0.75f);
        // Stage 2 returned the stored press location; stage 1 returns nothing even though the
        // location is still set.
        EXPECT_FALSE(f.t().updatePressure(1, 0.2f).has_value());
    });
}

TEST(ModesHostReportsDeathTest, PressureWithoutTheLockStopsTheProgram) {
    // The threadsafe style runs the test program again for the death check instead of continuing
    // from a plain fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ModesFixture f;
    EXPECT_DEATH(f.t().updatePressure(2, 1.0f), "");
}

TEST(ModesHostReports, ReportsWithoutAHostAreDropped) {
    auto host = std::make_shared<testing_support::ModesHost>();
    Terminal t(host, sized(20, 6));
    // Drops the test's own reference. The case has meaning only while the terminal does not own
    // its host, so do not keep another shared pointer here.
    host.reset();
    // Focus reports, visibility reports and a flags query each try to send a reply, now with
    // nobody to receive it.
    const std::string bytes = "\x1b[?1004h\x1b[?2033h\x1b[?u";
    t.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    t.terminalLock().withLock([&] {
        t.setTerminalFocus(false);
        t.setForegroundColor(Color(1, 2, 3));
    });
    EXPECT_EQ(t.foregroundColor(), Color(1, 2, 3));
}

}  // namespace
}  // namespace tervix
