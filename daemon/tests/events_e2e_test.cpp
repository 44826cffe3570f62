// The real daemon, over its socket: the handshake, request decoding, and an
// event subscription that follows the model, loses events when its client
// stops reading, says so, and recovers by resynchronising.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "daemon/tests/daemon_harness.h"
#include "support/json/writer.h"

namespace {

using harness::Client;

// Each test starts its own daemon and talks to it as a client. The handshake test compares a reply
// byte for byte, while the decoding cases share one connection and compare whole error objects.
// The subscription test carries one counter from the snapshot through the events up to the gap,
// then starts a new one from the resync snapshot. Its model changes come from come_and_go, whose
// short-lived clients each join and leave.
json::Value reply_object(std::initializer_list<json::Member> members) {
    return json::Value(json::Object(members));
}

// The id is whatever the request carried, even one of the wrong type, or a default json::Value if
// it had none.
json::Value expected_error(json::Value id, std::string_view message) {
    return reply_object({{"id", std::move(id)}, {"message", message}, {"type", "error"}});
}

TEST(EventsEndToEnd, HelloOkAndTheHandshakeError) {
    harness::Daemon daemon;
    Client client = daemon.connect();
    ASSERT_TRUE(client.send_payload(R"({"type":"hello","id":3,"protocol":2})").ok());
    auto payload = client.receive_payload();
    ASSERT_TRUE(payload.ok()) << payload.message();
    // The daemon runs with the test's environment, USER included.
    const char* user = std::getenv("USER");
    // Compared as text, so member order and spacing count: the reply's members are sorted by name
    // although the request put type before id. json::write supplies the quotes and any escapes the
    // user name needs.
    EXPECT_EQ(*payload, R"({"id":3,"protocol":2,"stale":false,"type":"hello_ok","user":)" +
                            json::write(user ? json::Value(user) : json::Value()) +
                            R"(,"version":"0.1.0"})");

    // A second connection is needed because the first has already completed its handshake.
    Client wrong = daemon.connect();
    ASSERT_TRUE(wrong.send_payload(R"({"type":"ping","id":1})").ok());
    auto refused = wrong.receive();
    ASSERT_TRUE(refused.ok()) << refused.message();
    EXPECT_EQ(*refused,
              expected_error(json::Value(1u), "first message must be hello with protocol 1 or 2"));
    // The refusal ends the connection, but only after the error frame above has been delivered.
    EXPECT_TRUE(wrong.wait_closed());
}

TEST(EventsEndToEnd, RequestsThatDoNotDecode) {
    harness::Daemon daemon;
    Client client = daemon.connect();
    ASSERT_TRUE(client.hello(2).ok());
    struct Case {
        const char* frame;
        json::Value id;
        const char* message;
    };
    // Order matters for the last two cases: the subscribe with id 3 names "a" but is refused for
    // its filter, so the well-formed resync with id 4 must still find no subscription "a".
    const Case cases[] = {
        {R"({"type":"events.subscribe","id":"s"})", json::Value("s"),
         "invalid type: string \"s\", expected u64"},
        {R"({"type":"events.subscribe"})", json::Value(), "missing field `id`"},
        {R"({"type":"events.resync","id":2,"subscription":7})", json::Value(2u),
         "invalid type: integer `7`, expected a string"},
        {R"({"type":"events.subscribe","id":3,"subscription":"a","filter":{"types":"x"}})",
         json::Value(3u), "invalid type: string \"x\", expected a sequence"},
        {R"({"type":"events.resync","id":4,"subscription":"a"})", json::Value(4u),
         "unknown subscription"},
    };
    // One connection serves all the cases, so each reply also shows that the error before it left
    // the connection open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        ASSERT_TRUE(client.send_payload(c.frame).ok());
        auto reply = client.receive();
        ASSERT_TRUE(reply.ok()) << reply.message();
        EXPECT_EQ(*reply, expected_error(c.id, c.message));
    }
}

// Every client that comes and goes is two events (client_joined, client_left).
void come_and_go(harness::Daemon& daemon, int clients) {
    // The client is destroyed at the end of each pass, which makes it leave before the next one
    // connects. A failed ASSERT returns from this helper only, not from the calling test.
    for (int i = 0; i < clients; ++i) {
        Client passing = daemon.connect();
        auto hello = passing.hello(2);
        ASSERT_TRUE(hello.ok()) << hello.message();
    }
}

TEST(EventsEndToEnd, SubscriptionFollowsTheModelLosesEventsWhenNotReadAndResyncs) {
    harness::Daemon daemon;
    Client app = daemon.connect();
    // A small receive buffer lets unread frames back up into the daemon sooner.
    const int small = 4096;
    ::setsockopt(app.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(app.hello(2).ok());
    ASSERT_TRUE(
        app.send_payload(R"({"type":"events.subscribe_all","id":2,"subscription":"app"})").ok());
    auto subscribed = app.receive();
    ASSERT_TRUE(subscribed.ok()) << subscribed.message();
    ASSERT_EQ(*subscribed->find("type"), json::Value("events.subscribed"));
    const json::Value& snapshot = *subscribed->find("snapshot");
    const std::uint64_t start = snapshot.find("sequence")->as_u64();
    const json::Value instance = *snapshot.find("instance");

    // Read: every event follows the snapshot without a gap.
    come_and_go(daemon, 3);
    std::uint64_t last = start;
    // Three clients make six events: from a snapshot at sequence 10, they must be numbered 11 to
    // 16.
    for (int i = 0; i < 6; ++i) {
        auto event = app.receive_type("events.event");
        ASSERT_TRUE(event.ok()) << event.message();
        ASSERT_EQ(event->find("event")->find("sequence")->as_u64(), ++last);
        EXPECT_EQ(*event->find("event")->find("instance"), instance);
    }

    // Not read: far more events than the daemon keeps for a subscriber.
    come_and_go(daemon, 3000);
    json::Value gap;
    // Reads the events that were still delivered, which must continue without a hole, until the
    // gap notice. Any other kind of frame fails the test.
    for (;;) {
        auto frame = app.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        if (*frame->find("type") == json::Value("events.gap")) {
            gap = *frame;
            break;
        }
        ASSERT_EQ(*frame->find("type"), json::Value("events.event"));
        ASSERT_EQ(frame->find("event")->find("sequence")->as_u64(), ++last);
    }
    // The gap must name the last event this client really received, so that nothing is dropped
    // unannounced.
    EXPECT_EQ(*gap.find("after_sequence"), json::Value(last));
    EXPECT_EQ(*gap.find("instance"), instance);
    EXPECT_EQ(*gap.find("subscription"), json::Value("app"));
    EXPECT_GT(gap.find("missed")->as_u64(), 0u);

    ASSERT_TRUE(app.send_payload(R"({"type":"events.resync","id":3,"subscription":"app"})").ok());
    auto resynced = app.receive();
    ASSERT_TRUE(resynced.ok()) << resynced.message();
    ASSERT_EQ(*resynced->find("type"), json::Value("events.subscribed"));
    const json::Value& fresh = *resynced->find("snapshot");
    std::uint64_t sequence = fresh.find("sequence")->as_u64();
    // At least, not exactly: with last at 500 and 20 missed, the snapshot must have reached 520,
    // but more events may have happened since the notice.
    EXPECT_GE(sequence, last + gap.find("missed")->as_u64());
    EXPECT_EQ(*fresh.find("instance"), instance);

    // The fresh snapshot plus the events after it describe the model: once
    // the late departures are in, only this client is left.
    std::size_t clients = fresh.find("clients")->as_object().size();
    // Guarantees a departure after the snapshot; if only this client were left already, the loop
    // below would have no event to end on.
    come_and_go(daemon, 1);
    for (;;) {
        auto event = app.receive_type("events.event", std::chrono::seconds(10));
        ASSERT_TRUE(event.ok()) << event.message();
        const json::Value& body = *event->find("event");
        ASSERT_EQ(body.find("sequence")->as_u64(), ++sequence);
        const std::string type = body.find("type")->as_string();
        // Adding std::size_t(-1) wraps around and subtracts one, so 3 becomes 2.
        clients += type == "client_joined" ? 1 : type == "client_left" ? std::size_t(-1) : 0;
        if (type == "client_left" && clients == 1) break;
    }
}

}  // namespace
