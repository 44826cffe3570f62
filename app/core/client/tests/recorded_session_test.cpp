// Frames recorded from the real daemon (scripts/dev/record-daemon-session):
// the handshake, the subscription's snapshot, a spawned pane's events and
// output, and a size push.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/core/client/frame_decoder.h"
#include "app/core/client/msg.h"

namespace app {
namespace {

// Binary mode keeps the length bytes unchanged. A file that cannot be opened gives an empty
// string, which the first test rejects.
std::string recordedSession() {
    std::ifstream in(std::string(ORVANE_APP_TEST_FIXTURES) + "/daemon_session.frames", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordedSession, EveryFrameDecodesIntoItsRecord) {
    const std::string bytes = recordedSession();
    ASSERT_FALSE(bytes.empty());
    FrameDecoder decoder;
    auto frames = decoder.push(bytes);
    ASSERT_TRUE(frames.ok()) << frames.message();
    // Nothing left over means that the recording ends exactly at the end of a frame.
    EXPECT_EQ(decoder.buffered(), 0u);

    std::set<std::string> types;
    std::string output;
    for (const std::string& payload : *frames) {
        auto msg = Msg::decode(payload);
        ASSERT_TRUE(msg.ok()) << msg.message() << " in " << payload;
        types.insert(msg->type);
        if (msg->type == "events.subscribed") {
            ASSERT_TRUE(msg->snapshot.has_value());
            EXPECT_FALSE(msg->snapshot->instance.empty());
        }
        if (msg->type == "events.event") {
            ASSERT_TRUE(msg->event.has_value());
        }
        if (msg->type == "output") {
            ASSERT_TRUE(msg->terminal && msg->data && msg->end);
            output += *msg->data;
            // The end is the stream offset after this data: chunks of 5 and 7 bytes would carry 5
            // and 12. The sum ignores the terminal name, so the recording must hold one terminal's
            // output, from its start.
            EXPECT_EQ(*msg->end, output.size());
        }
        if (msg->type == "size") {
            EXPECT_EQ(msg->cols, 50);
            EXPECT_EQ(msg->rows, 12);
            EXPECT_EQ(msg->mine, true);
        }
    }
    // The checks in the loop run only for types that occur, so this makes sure none of them was
    // skipped.
    for (const char* type : {"hello_ok", "events.subscribed", "spawned", "events.event", "output", "size"})
        EXPECT_TRUE(types.count(type)) << type;
    // Searched in the joined output, since a word may be split between two messages.
    EXPECT_NE(output.find("hello"), std::string::npos);
    EXPECT_NE(output.find("world"), std::string::npos);
}

TEST(RecordedSession, EverySplitPointGivesTheSameFrames) {
    const std::string bytes = recordedSession();
    FrameDecoder whole;
    auto expected = whole.push(bytes);
    ASSERT_TRUE(expected.ok());
    // Both ends are included, so one of the two pushes is empty at split 0 and at the full size.
    // The splits between fall inside lengths as well as inside payloads.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        FrameDecoder d;
        auto first = d.push(std::string_view(bytes).substr(0, split));
        ASSERT_TRUE(first.ok()) << split;
        std::vector<std::string> got = *first;
        auto second = d.push(std::string_view(bytes).substr(split));
        ASSERT_TRUE(second.ok()) << split;
        got.insert(got.end(), second->begin(), second->end());
        ASSERT_EQ(got, *expected) << "split at " << split;
        // A frame list that matches is not enough: leftover bytes would spoil the next push.
        ASSERT_EQ(d.buffered(), 0u);
    }
}

}  // namespace
}  // namespace app
