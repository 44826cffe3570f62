/*
 * Checks how a byte stream is cut into payloads by a four-byte length in front of each one. Bytes
 * go into push() in pieces of various sizes, and it returns the payloads completed so far while
 * the decoder keeps the unfinished rest for the next call. The expected lengths are built by hand,
 * so frame() is checked against them too.
 */
#include "app/core/client/frame_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// The length is big-endian: header(2) gives the bytes 0, 0, 0, 2.
std::string header(std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
}

TEST(FrameDecoder, FramesAndPayloads) {
    EXPECT_EQ(FrameDecoder::frame(""), std::string(4, '\0'));
    EXPECT_EQ(FrameDecoder::frame("{}"), header(2) + "{}");

    FrameDecoder d;
    const std::string a = FrameDecoder::frame(R"({"type":"a"})");
    const std::string b = FrameDecoder::frame(R"({"type":"b"})");
    const std::string c = FrameDecoder::frame(R"({"type":"c"})");
    // Three bytes are one short of a length, so nothing can come out yet.
    auto got = d.push(a.substr(0, 3));
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->empty());
    got = d.push(a.substr(3) + b + c.substr(0, c.size() / 2));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, (std::vector<std::string>{R"({"type":"a"})", R"({"type":"b"})"}));
    // The buffered count includes the length bytes: frame c is 4 + 12 = 16 bytes, so 8 wait here.
    EXPECT_EQ(d.buffered(), c.size() / 2);
    got = d.push(c.substr(c.size() / 2));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::vector<std::string>{R"({"type":"c"})"});

    got = d.push(header(0));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::vector<std::string>{""});
}

TEST(FrameDecoder, SixteenMebibyteBoundary) {
    FrameDecoder exact;
    auto waiting = exact.push(header(FrameDecoder::kMaxPayload));
    ASSERT_TRUE(waiting.ok());
    EXPECT_TRUE(waiting->empty());
    auto whole = exact.push(std::string(FrameDecoder::kMaxPayload, 'x'));
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_EQ((*whole)[0].size(), FrameDecoder::kMaxPayload);

    // Refused as soon as the length is seen, even after complete frames of
    // the same push.
    FrameDecoder over;
    auto refused = over.push(FrameDecoder::frame("{}") + header(FrameDecoder::kMaxPayload + 1));
    EXPECT_EQ(refused.message(), "frame too large");
}

}  // namespace
}  // namespace app
