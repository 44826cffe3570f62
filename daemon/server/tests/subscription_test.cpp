// Event subscriptions over a connection: the snapshot and the gap-free
// stream after it, the id and count limits, and that nothing of a removed,
// replaced or lagging subscription reaches the client.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "daemon/tests/in_process_server.h"
#include "events/snapshot.h"
#include "support/json/writer.h"

namespace {

using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

// Every test calls connect() before anything else, since client_ starts out unconnected. The
// server is declared first, so it is destroyed last and outlives the client's connection.
class Subscriptions : public ::testing::Test {
  protected:
    // The buffer stays 0 except in tests that leave the client unread so that deliveries pile up;
    // those pass 4096. A failed assertion here returns from connect() alone, so the test body goes
    // on and fails at its next exchange.
    void connect(int buffer = 0) {
        client_ = server_.connect(buffer);
        auto hello = client_.hello(2);
        ASSERT_TRUE(hello.ok()) << hello.message();
    }

    Result<void> send(const json::Value& frame) { return client_.send(frame); }

    // Takes the very next frame as the reply, so use it only while no event is on its way; with
    // deliveries pending, until_reply() is the one that skips past them. A failed receive is
    // recorded and yields a default value in place of the reply.
    json::Value exchange(const json::Value& frame) {
        EXPECT_TRUE(client_.send(frame).ok());
        auto reply = client_.receive();
        EXPECT_TRUE(reply.ok()) << json::write(frame) << ": " << reply.message();
        return reply.ok() ? *reply : json::Value();
    }

    // Returns whatever came back, the events.subscribed frame or an error, so that tests of
    // refusals can use it too.
    json::Value subscribe_all(std::uint64_t id, std::string subscription) {
        return exchange(object({{"id", id},
                                {"subscription", std::move(subscription)},
                                {"type", "events.subscribe_all"}}));
    }

    // Publishes `n` events (clients joining and leaving the model).
    void publish(int n) {
        auto& dispatcher = server_.dispatcher();
        // Each round publishes a join and then the matching leave, so event types alternate
        // starting with a join. An odd count ends on a join without its leave: publish(3) gives
        // joined, left, joined.
        for (int i = 0; i < n; i += 2) {
            const std::string id = dispatcher.client_joined(json::Value());
            if (i + 1 < n) dispatcher.client_left(id);
        }
    }

    // Frames up to and including the reply with `id`.
    std::vector<json::Value> until_reply(std::uint64_t id) {
        std::vector<json::Value> frames;
        for (;;) {
            auto frame = client_.receive();
            if (!frame.ok()) {
                // The frames gathered so far are returned after the failure, perhaps none at all,
                // so a caller that needs the reply at the back has to allow for an empty vector.
                ADD_FAILURE() << frame.message();
                return frames;
            }
            frames.push_back(*frame);
            // Event frames carry no id and are stepped over here, but they are kept in the result
            // in the order they arrived.
            if (const json::Value* got = frame->find("id"); got && *got == json::Value(id))
                return frames;
        }
    }

    InProcessServer server_;
    Client client_;
};

// Tests compare whole frames with this, so an extra or missing member in the reply fails as well
// as a wrong message.
json::Value error_reply(std::uint64_t id, std::string_view message) {
    return object({{"id", id}, {"message", message}, {"type", "error"}});
}

// Expects an events.subscribed frame; an error reply has no snapshot to look into.
std::uint64_t snapshot_sequence(const json::Value& subscribed) {
    return subscribed.find("snapshot")->find("sequence")->as_u64();
}

// Checks both members because several subscriptions share one connection and their events differ
// in the subscription id.
bool is_event_of(const json::Value& frame, std::string_view subscription) {
    return *frame.find("type") == json::Value("events.event") &&
           *frame.find("subscription") == json::Value(subscription);
}

std::uint64_t event_sequence(const json::Value& frame) {
    return frame.find("event")->find("sequence")->as_u64();
}

// Three events come before the subscription, so the snapshot has to stand for history that is not
// delivered again: the first event must be start + 1, not one of those three.
TEST_F(Subscriptions, SubscribeAllGivesTheSnapshotThenEveryLaterEventWithoutGaps) {
    connect();
    publish(3);
    auto subscribed = subscribe_all(2, "app");
    ASSERT_TRUE(subscribed.is_object());
    EXPECT_EQ(subscribed.as_object().size(), 4u);
    EXPECT_EQ(*subscribed.find("id"), json::Value(2u));
    EXPECT_EQ(*subscribed.find("subscription"), json::Value("app"));
    EXPECT_EQ(*subscribed.find("type"), json::Value("events.subscribed"));
    // Nothing is published between the reply and this call, so the dispatcher's own snapshot must
    // equal the one the client was sent.
    const auto model = server_.dispatcher().snapshot();
    EXPECT_EQ(*subscribed.find("snapshot"), events::to_value(model));
    const std::uint64_t start = snapshot_sequence(subscribed);
    EXPECT_EQ(start, model.sequence);

    constexpr int kEvents = 300;
    publish(kEvents);
    for (int i = 1; i <= kEvents; ++i) {
        auto frame = client_.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        ASSERT_TRUE(is_event_of(*frame, "app")) << json::write(*frame);
        EXPECT_EQ(frame->as_object().size(), 3u);
        const json::Value& event = *frame->find("event");
        // An exact number for each frame rules out gaps, repeats and reordering together.
        ASSERT_EQ(event_sequence(*frame), start + i);
        EXPECT_EQ(*event.find("instance"), json::Value(model.instance));
        // The count is even and publish() begins each pair with a join, so odd positions are joins
        // and even ones leaves.
        EXPECT_EQ(*event.find("type"), json::Value(i % 2 ? "client_joined" : "client_left"));
    }
}

// The subscription called "none" is the one without a filter, and it must receive everything, just
// as "all" does.
TEST_F(Subscriptions, FiltersChooseTheEventsAndNoFilterMeansAll) {
    connect();
    subscribe_all(2, "all");
    exchange(object({{"id", 3u}, {"subscription", "none"}, {"type", "events.subscribe"}}));
    exchange(object({{"filter", object({{"types", json::Array{json::Value("client_left")}}})},
                     {"id", 4u},
                     {"subscription", "left"},
                     {"type", "events.subscribe"}}));
    publish(4);
    std::multiset<std::string> seen;
    // Four events, two joins and two leaves: "all" and "none" get four each and "left" gets the
    // two leaves, ten frames in total.
    for (int i = 0; i < 4 + 4 + 2; ++i) {
        auto frame = client_.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        const std::string name = frame->find("subscription")->as_string();
        seen.insert(name + ":" + frame->find("event")->find("type")->as_string());
    }
    // A multiset counts repeats but ignores order, as the test makes no demand on how deliveries
    // of different subscriptions interleave.
    EXPECT_EQ(seen,
              (std::multiset<std::string>{
                  "all:client_joined", "all:client_joined", "all:client_left", "all:client_left",
                  "none:client_joined", "none:client_joined", "none:client_left",
                  "none:client_left", "left:client_left", "left:client_left"}));
}

TEST_F(Subscriptions, IdsAreOneTo128BytesAndAConnectionHasAtMost64) {
    connect();
    // One character of three bytes in UTF-8. Repeated 43 times it makes 129 bytes, so a limit
    // counted in characters would wrongly let it through.
    const std::string euro = "\xe2\x82\xac";
    std::string three_byte_129;
    for (int i = 0; i < 43; ++i)
        three_byte_129 += euro;
    const std::string bad_ids[] = {"", std::string(129, 'x'), three_byte_129};
    for (const auto& id : bad_ids) {
        EXPECT_EQ(subscribe_all(1, id), error_reply(1, "subscription id must be 1..128 bytes"));
        // Resync looks for an existing subscription, and no such id could have been registered, so
        // the answer is the unknown one and not the length message.
        EXPECT_EQ(exchange(object({{"id", 1u}, {"subscription", id}, {"type", "events.resync"}})),
                  error_reply(1, "unknown subscription"));
    }

    // The longest permitted id takes the first of the 64 places; the loop below fills the other 63
    // with s1 to s63.
    EXPECT_EQ(*subscribe_all(2, std::string(128, 'x')).find("type"),
              json::Value("events.subscribed"));
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(*subscribe_all(3, "s" + std::to_string(i)).find("type"),
                  json::Value("events.subscribed"));
    EXPECT_EQ(subscribe_all(4, "s64"), error_reply(4, "subscription limit is 64"));
    // An existing id is reported as such even at the limit.
    EXPECT_EQ(subscribe_all(5, "s1"), error_reply(5, "subscription already exists"));
    // A resync replaces, so it is allowed at the limit.
    auto resynced =
        exchange(object({{"id", 6u}, {"subscription", "s1"}, {"type", "events.resync"}}));
    EXPECT_EQ(*resynced.find("type"), json::Value("events.subscribed"));
    EXPECT_EQ(*resynced.find("subscription"), json::Value("s1"));

    // The same frame is sent twice: the first removes s2, the second finds nothing left to remove.
    auto unsubscribe = object({{"id", 7u}, {"subscription", "s2"}, {"type", "events.unsubscribe"}});
    EXPECT_EQ(exchange(unsubscribe), object({{"id", 7u}, {"type", "ok"}}));
    EXPECT_EQ(exchange(unsubscribe), error_reply(7, "unknown subscription"));
    // The place freed by s2 can be taken again, which brings the connection back to 64, so s65 is
    // refused.
    EXPECT_EQ(*subscribe_all(8, "s64").find("type"), json::Value("events.subscribed"));
    EXPECT_EQ(subscribe_all(9, "s65"), error_reply(9, "subscription limit is 64"));
}

TEST_F(Subscriptions, ARefusedDuplicateLeavesTheFirstDelivering) {
    connect();
    const std::uint64_t start = snapshot_sequence(subscribe_all(1, "app"));
    EXPECT_EQ(subscribe_all(2, "app"), error_reply(2, "subscription already exists"));
    publish(1);
    auto frame = client_.receive();
    ASSERT_TRUE(frame.ok()) << frame.message();
    ASSERT_TRUE(is_event_of(*frame, "app"));
    // The refused request must neither end the first subscription nor advance its stream: the
    // single join arrives right after the first snapshot.
    EXPECT_EQ(event_sequence(*frame), start + 1);
    // The same id on another connection is its own.
    Client other = server_.connect();
    ASSERT_TRUE(other.hello(2).ok());
    ASSERT_TRUE(
        other.send(object({{"id", 1u}, {"subscription", "app"}, {"type", "events.subscribe_all"}}))
            .ok());
    auto theirs = other.receive_type("events.subscribed");
    EXPECT_TRUE(theirs.ok()) << theirs.message();
}

// With the client not reading, deliveries pile up in the connection's queue;
// once it unsubscribes, none of them is written.
TEST_F(Subscriptions, UnsubscribeDropsDeliveriesAlreadyQueued) {
    connect(4096);
    subscribe_all(1, "app");
    publish(1000);  // fills the queue but stays within the broadcast
    ASSERT_TRUE(
        send(object({{"id", 2u}, {"subscription", "app"}, {"type", "events.unsubscribe"}})).ok());
    // This second request marks an end point. Whatever was still written after the unsubscribe
    // reply has to show up before the reply with id 3.
    ASSERT_TRUE(send(object({{"id", 3u}, {"type", "events.snapshot"}})).ok());
    // Events already written before the unsubscribe took effect may precede its reply, so these
    // frames are not checked for deliveries.
    auto frames = until_reply(2);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), object({{"id", 2u}, {"type", "ok"}}));
    for (const auto& frame : until_reply(3))
        EXPECT_FALSE(is_event_of(frame, "app")) << json::write(frame);
}

// A resync renews the subscription: what the old forwarder had queued is
// dropped, and the events follow the new snapshot without a gap.
TEST_F(Subscriptions, ResyncReplacesTheForwarderAndItsQueuedDeliveries) {
    connect(4096);
    const std::uint64_t first = snapshot_sequence(subscribe_all(1, "app"));
    publish(1000);
    ASSERT_TRUE(
        send(object({{"id", 2u}, {"subscription", "app"}, {"type", "events.resync"}})).ok());
    auto frames = until_reply(2);
    std::uint64_t expected = first;
    // The last frame is the reply and is left out. The ones before it must run on from the first
    // snapshot, but they may stop short of first + 1000, as the queued rest is dropped.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        ASSERT_TRUE(is_event_of(frames[i], "app"));
        ASSERT_EQ(event_sequence(frames[i]), ++expected);
    }
    const json::Value& resynced = frames.back();
    ASSERT_EQ(*resynced.find("type"), json::Value("events.subscribed"));
    const std::uint64_t second = snapshot_sequence(resynced);
    // The new snapshot covers all 1000 events, including those the client never received one by
    // one.
    EXPECT_EQ(second, first + 1000);

    publish(10);
    for (std::uint64_t i = 1; i <= 10; ++i) {
        auto frame = client_.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        ASSERT_TRUE(is_event_of(*frame, "app"));
        // A leftover from the old forwarder would carry a number of second or lower and fail here.
        EXPECT_EQ(event_sequence(*frame), second + i);
    }
}

TEST_F(Subscriptions, AClientThatStopsReadingGetsAGapAndResyncRecovers) {
    connect(4096);
    const std::uint64_t start = snapshot_sequence(subscribe_all(1, "app"));
    const std::string instance = server_.dispatcher().snapshot().instance;
    // Far more than the 1000 events the other tests leave unread, enough for the subscription to
    // fall behind and lose some.
    constexpr int kEvents = 6000;
    publish(kEvents);

    std::uint64_t last = start;
    json::Value gap;
    // How many events arrive before the gap is not fixed, so the loop counts them and demands an
    // unbroken run up to it.
    for (;;) {
        auto frame = client_.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        if (*frame->find("type") == json::Value("events.gap")) {
            gap = *frame;
            break;
        }
        ASSERT_TRUE(is_event_of(*frame, "app"));
        ASSERT_EQ(event_sequence(*frame), ++last);
    }
    // The missed count varies, so it is copied from the frame itself. The comparison pins the
    // other members, above all that after_sequence is the last event delivered.
    EXPECT_EQ(gap, object({{"after_sequence", last},
                           {"instance", instance},
                           {"missed", gap.find("missed")->as_u64()},
                           {"subscription", "app"},
                           {"type", "events.gap"}}));
    EXPECT_GT(gap.find("missed")->as_u64(), 0u);
    // The gap cannot claim more than was published: with start 3 and last 2503, at most 3500
    // events can be missed.
    EXPECT_LE(last + gap.find("missed")->as_u64(), start + kEvents);

    // Silent until resynchronised; the id stays taken.
    publish(2);
    // exchange() reads the next frame, so a delivery of the two events just published would be
    // taken for the reply and fail the comparison.
    EXPECT_EQ(subscribe_all(2, "app"), error_reply(2, "subscription already exists"));
    auto resynced =
        exchange(object({{"id", 3u}, {"subscription", "app"}, {"type", "events.resync"}}));
    ASSERT_EQ(*resynced.find("type"), json::Value("events.subscribed"));
    EXPECT_EQ(*resynced.find("snapshot"), events::to_value(server_.dispatcher().snapshot()));
    const std::uint64_t second = snapshot_sequence(resynced);
    // The 6000 events before the gap and the 2 published in silence are all covered by the new
    // snapshot.
    EXPECT_EQ(second, start + kEvents + 2);
    publish(2);
    for (std::uint64_t i = 1; i <= 2; ++i) {
        auto frame = client_.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        ASSERT_TRUE(is_event_of(*frame, "app")) << json::write(*frame);
        EXPECT_EQ(event_sequence(*frame), second + i);
    }
}

}  // namespace
