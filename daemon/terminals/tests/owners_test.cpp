#include "daemon/terminals/owners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace server {
namespace {

using Wanted = std::vector<std::pair<std::string, Size>>;

TEST(OwnersTest, WishesKeepOneEntryPerClientMostRecentLast) {
    Owners owners;
    EXPECT_EQ(owners.resize("A", "t1", {120, 40}), (Size{120, 40}));
    EXPECT_EQ(owners.resize("B", "t1", {80, 24}), std::nullopt);
    EXPECT_EQ(owners.resize("A", "t1", {100, 30}), (Size{100, 30}));
    const Sizing* record = owners.find("t1");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->wanted, (Wanted{{"B", {80, 24}}, {"A", {100, 30}}}));
    EXPECT_EQ(record->owner, "A");

    // A's wish is now the most recent one, so B releasing leaves A; A
    // releasing afterwards leaves nobody and removes the record.
    EXPECT_EQ(owners.release("B", "t1"), std::nullopt);
    EXPECT_EQ(owners.owner("t1"), "A");
    EXPECT_EQ(owners.release("A", "t1"), std::nullopt);
    EXPECT_EQ(owners.find("t1"), nullptr);
    EXPECT_EQ(owners.owner("t1"), std::nullopt);
}

TEST(OwnersTest, ReleaseHandsOverToTheMostRecentWish) {
    Owners owners;
    (void)owners.resize("A", "t1", {120, 40});
    (void)owners.resize("C", "t1", {100, 30});
    (void)owners.resize("B", "t1", {80, 24});
    (void)owners.resize("C", "t1", {101, 31});  // C restates: now the most recent
    EXPECT_EQ(owners.release("A", "t1"), (Size{101, 31}));
    EXPECT_EQ(owners.owner("t1"), "C");
    EXPECT_EQ(owners.release("C", "t1"), (Size{80, 24}));
    EXPECT_EQ(owners.owner("t1"), "B");
}

TEST(OwnersTest, ClaimsAndTyping) {
    Owners owners;
    // A claim without a size owns without a wish; with a zero side likewise.
    EXPECT_EQ(owners.claim("A", "t1", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(owners.owner("t1"), "A");
    EXPECT_EQ(owners.claim("B", "t1", std::uint16_t{0}, std::uint16_t{30}), std::nullopt);
    EXPECT_EQ(owners.owner("t1"), "B");
    EXPECT_TRUE(owners.find("t1")->wanted.empty());
    // Only one side given is no wish either.
    EXPECT_EQ(owners.claim("B", "t1", std::uint16_t{90}, std::nullopt), std::nullopt);

    // A claim applies a wish stated earlier.
    EXPECT_EQ(owners.resize("A", "t1", {120, 40}), std::nullopt);
    EXPECT_EQ(owners.claim("A", "t1", std::nullopt, std::nullopt), (Size{120, 40}));

    // Typing: the owner, a client without a wish and an unknown terminal
    // change nothing; a client with a wish takes over.
    EXPECT_EQ(owners.typed("A", "t1"), std::nullopt);
    EXPECT_EQ(owners.typed("B", "t1"), std::nullopt);
    EXPECT_EQ(owners.typed("A", "t2"), std::nullopt);
    EXPECT_EQ(owners.find("t2"), nullptr);
    EXPECT_EQ(owners.owner("t1"), "A");
    (void)owners.resize("B", "t1", {80, 24});
    EXPECT_EQ(owners.typed("B", "t1"), (Size{80, 24}));
    EXPECT_EQ(owners.owner("t1"), "B");
}

TEST(OwnersTest, ZeroResizeCreatesNothing) {
    Owners owners;
    EXPECT_EQ(owners.resize("A", "t1", {0, 24}), std::nullopt);
    EXPECT_EQ(owners.resize("A", "t1", {80, 0}), std::nullopt);
    EXPECT_EQ(owners.size(), 0u);
}

TEST(OwnersTest, LeavingReportsOnlyWhatTheClientOwned) {
    Owners owners;
    (void)owners.resize("A", "passes", {120, 40});
    (void)owners.resize("B", "passes", {70, 20});
    (void)owners.claim("A", "orphaned", std::nullopt, std::nullopt);
    (void)owners.resize("B", "kept", {90, 30});
    (void)owners.resize("A", "kept", {100, 33});
    (void)owners.resize("C", "untouched", {50, 10});

    auto left = owners.left("A");
    std::sort(left.begin(), left.end(),
              [](const auto& x, const auto& y) { return x.terminal < y.terminal; });
    EXPECT_EQ(left,
              (std::vector<LeftTerminal>{{"orphaned", std::nullopt}, {"passes", Size{70, 20}}}));
    EXPECT_EQ(owners.find("orphaned"), nullptr);
    EXPECT_EQ(owners.owner("passes"), "B");
    EXPECT_EQ(owners.owner("kept"), "B");
    EXPECT_EQ(owners.find("kept")->wanted, (Wanted{{"B", {90, 30}}}));
    EXPECT_EQ(owners.find("untouched")->wanted, (Wanted{{"C", {50, 10}}}));
    EXPECT_TRUE(owners.left("A").empty());
}

TEST(OwnersTest, ForgetDropsTheRecord) {
    Owners owners;
    (void)owners.resize("A", "t1", {80, 24});
    owners.forget("t1");
    owners.forget("t1");
    EXPECT_EQ(owners.find("t1"), nullptr);
    EXPECT_EQ(owners.release("A", "t1"), std::nullopt);
    EXPECT_EQ(owners.size(), 0u);
}

}  // namespace
}  // namespace server
