/*
 * Checks orderSessions and plainCompare. The helper turns label and host pairs into snapshots,
 * sorts them naturally by label, passes them to orderSessions and returns the resulting labels, so
 * that each case reads as one list in and one list out.
 */
#include "app/core/workspace/session_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "app/core/finding/natural_order.h"

namespace app {
namespace {

std::vector<std::string> order(const std::vector<std::pair<std::string, std::string>>& labelsAndHosts) {
    // A deque leaves its elements in place while it grows at the back, so the pointers gathered in
    // sorted stay valid.
    std::deque<SessionSnapshot> store;
    std::vector<const SessionSnapshot*> sorted;
    for (const auto& [label, host] : labelsAndHosts) {
        SessionSnapshot s;
        s.sessionID = label;
        s.label = label;
        if (!host.empty()) s.remote = RemoteHost{"id-" + host, "L", host, std::nullopt, 22};
        store.push_back(s);
        sorted.push_back(&store.back());
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const SessionSnapshot* a, const SessionSnapshot* b) {
        return naturalCompare(a->label, b->label) < 0;
    });
    std::vector<std::string> out;
    for (const SessionSnapshot* s : orderSessions(sorted)) out.push_back(s->label);
    return out;
}

TEST(SessionOrder, LocalFirstThenRemoteByHostAndPlainLabel) {
    EXPECT_EQ(order({{"b", ""}, {"A", ""}, {"zeta", "alpha"}, {"Beta", "alpha"}, {"x", "Alpha"}}),
              (std::vector<std::string>{"A", "b", "x", "Beta", "zeta"}));
    EXPECT_EQ(order({{"Work 10", ""}, {"Work 9", ""}}), (std::vector<std::string>{"Work 9", "Work 10"}));
    // On a host the same two labels swap round: compared plainly, '1' comes before '9', so "Work
    // 10" leads.
    EXPECT_EQ(order({{"Work 10", "h"}, {"Work 9", "h"}}), (std::vector<std::string>{"Work 10", "Work 9"}));
    EXPECT_EQ(order({}), std::vector<std::string>{});
}

TEST(SessionOrder, PlainCompareIsCanonicalAndCaseSensitive) {
    // Capitals have lower code points than small letters, so "B" precedes "a".
    EXPECT_LT(plainCompare("B", "a"), 0);
    EXPECT_EQ(plainCompare("Caf\u00e9", "Cafe\u0301"), 0);  // composed and decomposed
    EXPECT_GT(plainCompare("b", "a"), 0);
    EXPECT_LT(plainCompare("a", "ab"), 0);
    // Code-point order, not UTF-16 order: U+FFFD before U+1F600.
    EXPECT_LT(plainCompare("\uFFFD", "\U0001F600"), 0);
}

}  // namespace
}  // namespace app
