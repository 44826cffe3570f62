/*
 * Checks Result through small helpers that return a value, fail with a message or fail with a
 * code, and through a payload that cannot be copied.
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Result<int> half(int n) {
    if (n % 2) return fail("odd number");
    return n / 2;
}

Result<int> quarter(int n) {
    auto h = half(n);
    ORVANE_TRY(h);
    return half(*h);
}

Result<void> check(bool good) {
    if (!good) return fail("bad", 22);
    return {};
}

}  // namespace

TEST(Result, CarriesValueOrError) {
    EXPECT_EQ(*half(8), 4);
    EXPECT_EQ(half(7).message(), "odd number");
    EXPECT_EQ(*quarter(8), 2);
    // half(6) gives 3 and halving 3 fails, so this error comes from the second step.
    EXPECT_EQ(quarter(6).message(), "odd number");
    EXPECT_TRUE(check(true).ok());
    EXPECT_EQ(check(false).error().code, 22);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
    ASSERT_TRUE(r.ok());
    auto p = std::move(r).value();
    EXPECT_EQ(*p, 5);
}
