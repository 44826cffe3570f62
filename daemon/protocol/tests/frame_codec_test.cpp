/*
 * Checks the framing of a byte stream in which a four-byte big-endian length precedes the payload.
 * Writing goes through append_frame; reading goes through a FrameDecoder that decode_all feeds
 * piece by piece, so a stream cut at chosen points must still give the same payloads. A decoder
 * keeps its progress between pieces, so one instance serves one stream, in order. Further tests
 * pin the length limit on both sides and the step from payload bytes to a JSON object.
 */
#include "daemon/protocol/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace protocol {
namespace {

using Status = FrameDecoder::Status;

std::string framed(const std::vector<std::string>& payloads) {
    std::string out;
    for (const auto& p : payloads) {
        EXPECT_TRUE(append_frame(p, out).ok());
    }
    return out;
}

// Feeds `pieces` in order and collects every payload; `ended_cleanly` tells
// whether the stream stopped at a frame boundary.
std::vector<std::string> decode_all(const std::vector<std::string_view>& pieces,
                                    bool* ended_cleanly = nullptr) {
    FrameDecoder decoder;
    std::vector<std::string> frames;
    for (std::string_view input : pieces) {
        for (;;) {
            // decode advances `input` past what it took, so the loop calls it again on the same
            // view until it wants more bytes.
            const Status s = decoder.decode(input);
            if (s == Status::NeedMore) break;
            EXPECT_EQ(s, Status::Frame);
            // Stops at the first status that is neither Frame nor NeedMore; `ended_cleanly` then
            // stays as the caller set it.
            if (s != Status::Frame) return frames;
            frames.emplace_back(decoder.frame());
        }
        // NeedMore has to mean that the piece was used up: the next piece replaces `input`, so
        // bytes left here would be lost.
        EXPECT_TRUE(input.empty());
    }
    if (ended_cleanly) *ended_cleanly = decoder.at_boundary();
    return frames;
}

const std::vector<std::string> kPayloads = {
    R"({"type":"hello","id":1,"protocol":2})",
    "",  // a zero length is a well-formed header
    "{}",
    std::string(3000, 'x'),  // longer than one read in most splits
    "\x00\x01\x02\xff",
    R"({"type":"ping","id":2})",
};

TEST(FrameCodec, HeaderIsBigEndianLength) {
    std::string out;
    ASSERT_TRUE(append_frame("{}", out).ok());
    // The length 6 is explicit because the literal starts with zero bytes, and without it the
    // string would be empty.
    EXPECT_EQ(out, std::string("\x00\x00\x00\x02{}", 6));
    // 0x00FFEE01 is 16772609, just under the limit of 0x01000000, and its four different bytes
    // expose a wrong byte order.
    auto h = frame_header(0x00FFEE01);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ((std::array<unsigned char, 4>{0x00, 0xFF, 0xEE, 0x01}), *h);
}

TEST(FrameCodec, EveryTwoWaySplitDecodesTheSame) {
    const std::string stream = framed(kPayloads);
    bool clean = false;
    ASSERT_EQ(decode_all({stream}, &clean), kPayloads);
    EXPECT_TRUE(clean);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        const std::string_view s(stream);
        ASSERT_EQ(decode_all({s.substr(0, cut), s.substr(cut)}, &clean), kPayloads)
            << "cut at " << cut;
        EXPECT_TRUE(clean);
    }
}

TEST(FrameCodec, ByteAtATimeAndThreeWaySplitsDecodeTheSame) {
    const std::vector<std::string> payloads = {R"({"a":1})", "", R"({"b":[1,2,3]})", "xyz"};
    const std::string stream = framed(payloads);
    const std::string_view s(stream);
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < s.size(); ++i)
        bytes.push_back(s.substr(i, 1));
    EXPECT_EQ(decode_all(bytes), payloads);
    // The payloads take 7 + 0 + 13 + 3 bytes plus four headers, 39 in total, so a <= b gives 820
    // splits, some with empty pieces.
    for (std::size_t a = 0; a <= s.size(); ++a) {
        for (std::size_t b = a; b <= s.size(); ++b) {
            ASSERT_EQ(decode_all({s.substr(0, a), s.substr(a, b - a), s.substr(b)}), payloads)
                << a << "," << b;
        }
    }
}

TEST(FrameCodec, StreamEndingInsideAFrameIsNotABoundary) {
    const std::string stream = framed({R"({"type":"ping","id":1})"});
    const std::string_view s(stream);
    // The stream is 26 bytes: 1 and 2 end inside the header, 4 leaves a whole header without
    // payload, and 25 lacks the last payload byte.
    for (std::size_t end : {std::size_t{1}, std::size_t{2}, std::size_t{4}, s.size() - 1}) {
        // Starts as the opposite of the expected result, so a run that left it unwritten would
        // fail below.
        bool clean = true;
        EXPECT_TRUE(decode_all({s.substr(0, end)}, &clean).empty());
        EXPECT_FALSE(clean) << "ended after " << end << " bytes";
    }
}

TEST(FrameCodec, LargestFrameIsAccepted) {
    std::string payload = R"({"pad":")";
    // The opening text is 8 bytes and the closing quote and brace are 2, so the filler is the
    // limit minus 10, the size checked at the end.
    payload.append(kMaxFrameLength - payload.size() - 2, 'a');
    payload += "\"}";
    ASSERT_EQ(payload.size(), kMaxFrameLength);
    std::string stream;
    ASSERT_TRUE(append_frame(payload, stream).ok());
    EXPECT_EQ(stream.substr(0, 4), std::string("\x01\x00\x00\x00", 4));

    // In pieces, so the gathering path sees the full size too.
    const std::string_view s(stream);
    const auto frames = decode_all({s.substr(0, 3), s.substr(3, 1 << 20), s.substr(3 + (1 << 20))});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), kMaxFrameLength);
    auto object = frame_object(frames[0]);
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->find("pad")->as_string().size(), kMaxFrameLength - 10);
}

TEST(FrameCodec, LengthAboveTheLimitIsRefusedBeforeThePayload) {
    FrameDecoder decoder;
    const std::string stream = std::string("\x01\x00\x00\x01", 4) + "{\"a\":1}";
    std::string_view input(stream);
    EXPECT_EQ(decoder.decode(input), Status::TooLarge);
    EXPECT_EQ(input, "{\"a\":1}");  // nothing after the header was taken
    EXPECT_FALSE(decoder.at_boundary());
    // The stream cannot be resynchronised: the decoder stays failed.
    std::string next;
    ASSERT_TRUE(append_frame("{}", next).ok());
    std::string_view more(next);
    EXPECT_EQ(decoder.decode(more), Status::TooLarge);

    // As a signed 32-bit number this length would be -1 and slip under the limit. A new decoder is
    // needed because the first stays failed.
    std::string_view all_ones("\xff\xff\xff\xff", 4);
    FrameDecoder other;
    EXPECT_EQ(other.decode(all_ones), Status::TooLarge);
}

TEST(FrameCodec, WritingAboveTheLimitFailsAndWritesNothing) {
    const std::string payload(kMaxFrameLength + 1, ' ');
    // Not empty beforehand, to show that a refused write keeps earlier bytes and adds no header.
    std::string out = "kept";
    auto written = append_frame(payload, out);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.message(), "frame too large");
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(frame_header(kMaxFrameLength + 1).message(), "frame too large");
    EXPECT_TRUE(frame_header(kMaxFrameLength).ok());
}

TEST(FrameCodec, OnlyJsonObjectsAreMessages) {
    struct Case {
        std::string_view payload;
        bool object;
    };
    const Case cases[] = {
        {"", false},
        {"[]", false},
        {R"("ping")", false},
        {"7", false},
        {"true", false},
        {"null", false},
        {"{}x", false},
        {"{} {}", false},
        {"{\"a\":\"\xc3\x28\"}", false},  // invalid UTF-8 inside a string
        {"{", false},
        {"{}", true},
        {" \n\t{\"type\":\"ping\",\"id\":1}\r\n ", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_object(c.payload).has_value(), c.object) << c.payload;
    }
    auto object = frame_object(R"({"b":1,"a":2})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->as_object().members().front().key, "a");  // value form: sorted
}

}  // namespace
}  // namespace protocol
