#include "daemon/terminals/replay_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace pty {
namespace {

std::string pattern(std::size_t n, std::size_t offset = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (offset + i) % 23);
    return s;
}

struct SinceCase {
    std::uint64_t since;
    std::string data;
    bool gap;
};

TEST(ReplayBuffer, AttachAfterTwoBytes) {
    ReplayBuffer buffer;
    buffer.append("hi");
    const SinceCase cases[] = {
        {0, "hi", false}, {1, "i", false}, {2, "", false}, {3, "hi", true}, {1000, "hi", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        EXPECT_EQ(buffer.attach(c.since), (Attached{c.data, 2, c.gap}));
    }
}

TEST(ReplayBuffer, AttachAfterMoreThanItKeeps) {
    const std::string all = pattern(300000);
    const std::string kept = all.substr(300000 - kReplayCapacity);
    // In small pieces and as one chunk: the same bytes are kept.
    ReplayBuffer pieces;
    for (std::size_t at = 0; at < all.size(); at += 8191)
        pieces.append(all.substr(at, 8191));
    ReplayBuffer whole;
    whole.append(all);
    for (ReplayBuffer* buffer : {&pieces, &whole}) {
        EXPECT_EQ(buffer->end(), 300000u);
        EXPECT_EQ(buffer->size(), kReplayCapacity);
        const SinceCase cases[] = {
            {0, kept, true},     {37856, kept, false},
            {37855, kept, true}, {37857, kept.substr(1), false},
            {300000, "", false}, {300001, kept, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.since);
            EXPECT_EQ(buffer->attach(c.since), (Attached{c.data, 300000, c.gap}));
        }
    }
}

TEST(ReplayBuffer, EmptyAppendChangesNothing) {
    ReplayBuffer buffer;
    buffer.append("");
    EXPECT_EQ(buffer.attach(0), (Attached{"", 0, false}));
    buffer.append("abc");
    buffer.append("");
    EXPECT_EQ(buffer.attach(0), (Attached{"abc", 3, false}));
}

// Against a plain string of the whole stream, over many wrap-arounds of a
// small ring and chunks both smaller and larger than it.
TEST(ReplayBuffer, MatchesTheStreamTail) {
    constexpr std::size_t kCapacity = 37;
    std::mt19937 random(7);
    ReplayBuffer buffer(kCapacity);
    std::string stream;
    for (int round = 0; round < 2000; ++round) {
        const std::size_t n = random() % 90;
        const std::string chunk = pattern(n, stream.size());
        buffer.append(chunk);
        stream += chunk;
        const std::size_t start = stream.size() > kCapacity ? stream.size() - kCapacity : 0;
        ASSERT_EQ(buffer.end(), stream.size());
        ASSERT_EQ(buffer.start(), start);
        const std::uint64_t since = random() % (stream.size() + 3);
        const bool gap = since < start || since > stream.size();
        const Attached expected{stream.substr(gap ? start : since), stream.size(), gap};
        ASSERT_EQ(buffer.attach(since), expected) << "round " << round << " since " << since;
    }
}

}  // namespace
}  // namespace pty
