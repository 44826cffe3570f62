// Routing of frames after the handshake, seen over the socket: which frames
// are requests, how each decoding failure is answered (or not), and that
// terminal messages are performed and answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "daemon/protocol/protocol.h"
#include "daemon/tests/in_process_server.h"
#include "support/json/parser.h"

namespace {

using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

const std::string kExpectedRequests =
    "expected one of `hosts.list`, `hosts.add`, `hosts.update`, `hosts.tailnet`, `hosts.vms`, "
    "`hosts.remove`, `hosts.service`, `layout.resume`, `ui.appearance`, `ui.paste_image`, "
    "`ui.actions.register`, `ui.actions.list`, `ui.actions.run`, `ui.action.result`, "
    "`push.register`, `push.unregister`, `push.list`, `server.status`, `server.listen`, "
    "`server.logout`, `events.subscribe`, `events.subscribe_all`, `events.unsubscribe`, "
    "`events.snapshot`, `events.resync`, `layout.command`, `layout.tab`, `layout.split`, "
    "`layout.preview`, `status.report`";

// The terminal-message decoder's own text for a frame.
std::string message_decoding_error(const char* frame) {
    auto value = json::parse(frame);
    EXPECT_TRUE(value.ok());
    auto decoded = protocol::decode_msg(*value);
    EXPECT_FALSE(decoded.ok());
    return decoded.message();
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        client_ = server_.connect();
        auto hello = client_.hello(2);
        ASSERT_TRUE(hello.ok()) << hello.message();
        ASSERT_EQ(*hello->find("type"), json::Value("hello_ok"));
    }

    json::Value exchange(const std::string& frame) {
        EXPECT_TRUE(client_.send_payload(frame).ok());
        auto reply = client_.receive();
        EXPECT_TRUE(reply.ok()) << frame << ": " << reply.message();
        return reply.ok() ? *reply : json::Value();
    }

    InProcessServer server_;
    Client client_;
};

TEST_F(Dispatch, FramesThatDoNotDecodeAreAnsweredWithTheDecodersText) {
    struct Case {
        std::string frame;
        json::Value id;
        std::string message;
    };
    const Case cases[] = {
        // A family prefix makes it a request, whatever follows.
        {R"({"type":"events.nope","id":3})", json::Value(3u),
         "unknown variant `events.nope`, " + kExpectedRequests},
        {R"({"type":"ui.","id":"x"})", json::Value("x"),
         "unknown variant `ui.`, " + kExpectedRequests},
        {R"({"type":"hosts.list"})", json::Value(), "missing field `id`"},
        {R"({"type":"hosts.list","id":"7"})", json::Value("7"),
         "invalid type: string \"7\", expected u64"},
        {R"({"type":"events.snapshot","id":-1})", json::Value(-1),
         "invalid value: integer `-1`, expected u64"},
        {R"({"type":"layout.tab","id":1,"session":"s","cols":"80","rows":24})", json::Value(1u),
         "invalid type: string \"80\", expected u16"},
        // A wrong value is reported before a missing member.
        {R"({"type":"layout.tab","id":1,"session":5})", json::Value(1u),
         "invalid type: integer `5`, expected a string"},
        {R"({"type":"events.subscribe","id":2,"subscription":"a","filter":null})", json::Value(2u),
         "invalid type: null, expected struct Filter"},
        {R"({"type":"events.unsubscribe","id":2})", json::Value(2u),
         "missing field `subscription`"},
        // Anything else is a terminal message, and fails as one.
        {R"({"type":"Events.subscribe","id":4})", json::Value(4u),
         message_decoding_error(R"({"type":"Events.subscribe","id":4})")},
        {R"({"type":7,"id":5})", json::Value(5u), message_decoding_error(R"({"type":7,"id":5})")},
        {R"({"id":6})", json::Value(6u), "missing field `type`"},
        {R"({"type":"resize","id":null,"terminal":"t1","cols":"x","rows":1})", json::Value(),
         message_decoding_error(R"({"type":"resize","terminal":"t1","cols":"x","rows":1})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(exchange(c.frame),
                  object({{"id", c.id}, {"message", c.message}, {"type", "error"}}));
    }
}

TEST_F(Dispatch, FramesWithoutAnAnswerGetNone) {
    // A terminal message without id that does not decode, and an agent-action
    // result without id, are never answered; the ping after them is.
    for (const char* frame : {R"({"type":"input","terminal":5})", R"({"type":"nothing"})",
                              R"({"type":"ui.action.result","call":1,"ok":true})"})
        ASSERT_TRUE(client_.send_payload(frame).ok());
    EXPECT_EQ(exchange(R"({"type":"ping","id":99})"), object({{"id", 99u}, {"type", "pong"}}));
}

TEST_F(Dispatch, DefaultedMembersTakeTheirDefaults) {
    // No filter is the empty filter: the subscription is made.
    auto subscribed = exchange(R"({"type":"events.subscribe","id":2,"subscription":"a"})");
    EXPECT_EQ(*subscribed.find("type"), json::Value("events.subscribed"));
    // Members the request does not have are skipped.
    auto snapshot = exchange(R"({"type":"events.snapshot","id":3,"extra":[1,{"x":null}]})");
    EXPECT_EQ(*snapshot.find("type"), json::Value("events.snapshot"));
}

TEST_F(Dispatch, TerminalMessagesAreAnsweredAfterTheHandshake) {
    EXPECT_EQ(exchange(R"({"type":"ping","id":1})"), object({{"id", 1u}, {"type", "pong"}}));
    // A later hello neither closes the connection nor changes its protocol.
    EXPECT_EQ(exchange(R"({"type":"hello","id":2,"protocol":1})"),
              object({{"id", 2u}, {"message", "already initialized"}, {"type", "error"}}));
    EXPECT_EQ(exchange(R"({"type":"hello","id":3,"protocol":7})"),
              object({{"id", 3u}, {"message", "unsupported protocol"}, {"type", "error"}}));
    auto still_two = exchange(R"({"type":"events.unsubscribe","id":4,"subscription":"z"})");
    EXPECT_EQ(still_two,
              object({{"id", 4u}, {"message", "unknown subscription"}, {"type", "error"}}));
}

TEST_F(Dispatch, SnapshotRepliesWithTheModel) {
    auto reply = exchange(R"({"type":"events.snapshot","id":8})");
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.as_object().size(), 3u);
    EXPECT_EQ(*reply.find("id"), json::Value(8u));
    EXPECT_EQ(*reply.find("snapshot"), events::to_value(server_.dispatcher().snapshot()));
}

}  // namespace
