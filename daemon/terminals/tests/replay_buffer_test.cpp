#include "daemon/terminals/replay_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// Sizes: what an attach reports from where its data begins, as the buffer
// drops its oldest bytes. The mark in force at the first kept byte stays,
// moved to it; the ones before it go.
TEST(ReplayBuffer, SizesFollowTheKeptBytes) {
    ReplayBuffer buffer(10);
    EXPECT_TRUE(buffer.attach(0).sizes.empty());  // nothing recorded: nothing said
    buffer.resized(80, 51);
    buffer.append("0123");
    buffer.resized(80, 22);
    buffer.resized(80, 22);  // no change
    buffer.append("45");
    buffer.resized(80, 51);
    buffer.resized(100, 51);  // two at one offset: both happened
    struct Case {
        const char* when;
        std::uint64_t since;
        std::vector<SizeMark> sizes;
    };
    const Case kept[] = {
        {"all", 0, {{0, 80, 51}, {4, 80, 22}, {6, 80, 51}, {6, 100, 51}}},
        {"within the first", 2, {{2, 80, 51}, {4, 80, 22}, {6, 80, 51}, {6, 100, 51}}},
        {"at a mark", 4, {{4, 80, 22}, {6, 80, 51}, {6, 100, 51}}},
        {"at the end", 6, {{6, 100, 51}}},
        {"past the end", 7, {{0, 80, 51}, {4, 80, 22}, {6, 80, 51}, {6, 100, 51}}},
    };
    for (const Case& c : kept) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(buffer.attach(c.since).sizes, c.sizes);
    }
    buffer.append("6789ab");  // bytes 0 and 1 dropped
    EXPECT_EQ(buffer.attach(0).sizes,
              (std::vector<SizeMark>{{2, 80, 51}, {4, 80, 22}, {6, 80, 51}, {6, 100, 51}}));
    buffer.append("cdef");  // the first kept byte is 6: written at 100 x 51 only
    EXPECT_EQ(buffer.attach(0).sizes, (std::vector<SizeMark>{{6, 100, 51}}));
    EXPECT_EQ(buffer.attach(9).sizes, (std::vector<SizeMark>{{9, 100, 51}}));
    buffer.append(pattern(25));  // one chunk past the whole ring
    EXPECT_EQ(buffer.attach(0).sizes, (std::vector<SizeMark>{{31, 100, 51}}));
}

// Against every mark ever made, over many wrap-arounds: an attach reports
// the size in force at its first byte and each later resize, in order.
TEST(ReplayBuffer, SizesMatchTheStreamsResizes) {
    constexpr std::size_t kCapacity = 37;
    std::mt19937 random(11);
    ReplayBuffer buffer(kCapacity);
    std::vector<SizeMark> history;
    std::uint64_t end = 0;
    for (int round = 0; round < 3000; ++round) {
        if (random() % 3 == 0) {
            const SizeMark mark{end, static_cast<std::uint16_t>(80 + random() % 3),
                                static_cast<std::uint16_t>(20 + random() % 3)};
            buffer.resized(mark.cols, mark.rows);
            if (history.empty() || history.back().cols != mark.cols ||
                history.back().rows != mark.rows)
                history.push_back(mark);
        }
        const std::size_t n = random() % 30;
        buffer.append(pattern(n, end));
        end += n;
        const std::uint64_t start = end > kCapacity ? end - kCapacity : 0;
        const std::uint64_t since = random() % (end + 3);
        const std::uint64_t from = since < start || since > end ? start : since;
        std::vector<SizeMark> expected;
        for (const SizeMark& mark : history) {
            if (mark.at <= from) {
                expected.assign(1, SizeMark{from, mark.cols, mark.rows});
            } else {
                expected.push_back(mark);
            }
        }
        ASSERT_EQ(buffer.attach(since).sizes, expected) << "round " << round << " since " << since;
    }
}

// A window dragged without end, output or not, keeps a bounded list; the
// first size and the newest changes stay.
TEST(ReplayBuffer, SizeMarksAreBounded) {
    ReplayBuffer buffer;
    buffer.resized(80, 24);
    buffer.append("x");
    for (int i = 0; i < 3 * static_cast<int>(kSizeMarkLimit); ++i) {
        buffer.resized(static_cast<std::uint16_t>(81 + i % 2), 24);
        if (i % 5 == 0) buffer.append("y");
    }
    const std::vector<SizeMark> sizes = buffer.attach(0).sizes;
    ASSERT_EQ(sizes.size(), kSizeMarkLimit);
    EXPECT_EQ(sizes.front(), (SizeMark{0, 80, 24}));
    EXPECT_EQ(sizes.back(),
              (SizeMark{buffer.end(), static_cast<std::uint16_t>(81 + (3 * kSizeMarkLimit - 1) % 2),
                        24}));
}

}  // namespace
}  // namespace pty
