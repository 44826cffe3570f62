#include "support/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::siphash;

std::string counting_bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// The reference vectors of SipHash-2-4 (key 00..0f, message 00..n-1) check the
// rounds, the key schedule and the tail padding.
TEST(SipHash, MatchesTheReferenceVectorsOfTwoFour) {
    const support::SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    EXPECT_EQ(siphash(2, 4, key, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash(2, 4, key, counting_bytes(15)), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(siphash(2, 4, key, counting_bytes(8)), 0x93f5f5799a932462ULL);
    EXPECT_EQ(siphash(2, 4, key, counting_bytes(63)), 0x958a324ceb064572ULL);
}

// Expected texts computed independently (another SipHash-1-3 with a zero key
// over the same length-prefixed bytes).
TEST(SipHash, LengthPrefixedHashTexts) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "bd60acb658c79e45"},
        {"a", "beb9a6bbf61b58b4"},
        {"[]", "68905a04a683c9ec"},
        {"hello world, this is longer than eight", "a9aeb076b821e293"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(support::length_prefixed_hash_hex(c.bytes), c.hex) << c.bytes;
}

}  // namespace
