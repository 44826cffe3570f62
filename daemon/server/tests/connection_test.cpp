// The connection handler seen from a client: the hello handshake, the
// protocol-1 gate, and which terminal broadcast messages reach whom.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "daemon/tests/in_process_server.h"
#include "support/json/parser.h"
#include "support/json/writer.h"

namespace {

using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

json::Value hello(std::uint64_t id, std::uint64_t protocol) {
    return object({{"id", id}, {"protocol", protocol}, {"type", "hello"}});
}

// A failed ASSERT leaves this helper alone: the calling test is marked as failed but carries on
// with its next statement.
void shake_hands(Client& client, std::uint64_t protocol) {
    ASSERT_TRUE(client.send(hello(1, protocol)).ok());
    auto reply = client.receive();
    ASSERT_TRUE(reply.ok()) << reply.message();
    ASSERT_EQ(*reply->find("type"), json::Value("hello_ok"));
}

// One frame as bytes on the wire.
std::string frame_bytes(std::string_view payload) {
    // The header is the payload length in four bytes, highest first. Each cast keeps the low byte,
    // so a payload of 300 bytes is announced as 0, 0, 1, 44.
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string bytes{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                      static_cast<char>(n >> 8), static_cast<char>(n)};
    bytes += payload;
    return bytes;
}

// The id is any JSON value, because errors echo what the client sent: a number, a string, an
// array, or null when there was none.
json::Value error_reply(json::Value id, std::string_view message) {
    return object({{"id", std::move(id)}, {"message", message}, {"type", "error"}});
}

TEST(Connection, HelloIsAnsweredWithTheDaemonsFacts) {
    InProcessServer server;
    const char* user = std::getenv("USER");
    // The server runs in this process and so shares its USER. Writing the value as JSON adds the
    // quotes and escapes, and turns an unset variable into null.
    const std::string user_text = json::write(user ? json::Value(user) : json::Value());
    for (std::uint64_t protocol : {1u, 2u}) {
        SCOPED_TRACE(protocol);
        Client client = server.connect();
        ASSERT_TRUE(client.send(hello(41, protocol)).ok());
        // The raw text is compared, not a parsed value, so that key order and spacing count as
        // well.
        auto payload = client.receive_payload();
        ASSERT_TRUE(payload.ok()) << payload.message();
        // Compact, keys ascending, the protocol echoed.
        EXPECT_EQ(*payload, "{\"id\":41,\"protocol\":" + std::to_string(protocol) +
                                ",\"stale\":false,\"type\":\"hello_ok\",\"user\":" + user_text +
                                ",\"version\":\"0.1.0\"}");
    }
}

TEST(Connection, AWrongFirstMessageGetsTheHandshakeErrorThenTheConnectionCloses) {
    struct Case {
        const char* frame;
        json::Value id;
    };
    // Each row fails in its own way: another type, protocol 3, no protocol, an id that is no
    // number, a protocol sent as a string, a request before the handshake, and no type at all. The
    // text is the same for all of them, while the id comes back as sent.
    const Case cases[] = {
        {R"({"type":"ping","id":1})", json::Value(1u)},
        {R"({"type":"hello","id":5,"protocol":3})", json::Value(5u)},
        {R"({"type":"hello","protocol":2})", json::Value()},
        {R"({"type":"hello","id":"x","protocol":2})", json::Value("x")},
        {R"({"type":"hello","id":2,"protocol":"2"})", json::Value(2u)},
        {R"({"type":"events.subscribe_all","id":9,"subscription":"a"})", json::Value(9u)},
        {R"({"id":4})", json::Value(4u)},
    };
    InProcessServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // A new connection for each row, since the server closes the previous one after its error.
        Client client = server.connect();
        ASSERT_TRUE(client.send_payload(c.frame).ok());
        auto reply = client.receive();
        ASSERT_TRUE(reply.ok()) << reply.message();
        EXPECT_EQ(*reply, error_reply(c.id, "first message must be hello with protocol 1 or 2"));
        // Checked after the reply was read, so the error must arrive before the close.
        EXPECT_TRUE(client.wait_closed());
    }
    // None of them was ever registered as a client.
    EXPECT_TRUE(server.dispatcher().snapshot().clients.empty());
}

TEST(Connection, AFirstFrameThatCannotBeReadClosesWithoutAReply) {
    // Explicit lengths keep the zero bytes, at which a plain C string would end. The oversized
    // header announces 16777217 bytes, one more than 16 MiB. The last row keeps 10 bytes: the 4 of
    // the header and 6 of the 16 in the payload.
    const std::string cases[] = {
        frame_bytes(""),                                    // no JSON value
        frame_bytes("[1,2]"),                               // JSON but no object
        frame_bytes("nope"),                                // not JSON
        frame_bytes("{\"a\":\"\xff\"}"),                    // invalid UTF-8
        std::string("\x01\0\0\x01", 4),                     // announces more than 16 MiB
        std::string("\0\0", 2),                             // ends inside the header
        frame_bytes("{\"type\":\"hello\"}").substr(0, 10),  // ends inside the payload
    };
    InProcessServer server;
    for (const auto& bytes : cases) {
        Client client = server.connect();
        ASSERT_TRUE(client.send_bytes(bytes).ok());
        // Ends the stream from this side, so that a server still waiting for the rest of a cut-off
        // frame sees that no more will come.
        client.shutdown_write();
        auto reply = client.receive();
        EXPECT_FALSE(reply.ok());
        EXPECT_EQ(reply.message(), "connection closed");
    }
    {
        // A connection that leaves without sending a byte must end just as cleanly.
        Client silent = server.connect();
        silent.close();
    }
    // Waiting for every connection to end comes before the look at the clients, as one still
    // running could register after the snapshot was taken.
    EXPECT_TRUE(server.wait_all_ended());
    EXPECT_TRUE(server.dispatcher().snapshot().clients.empty());
}

TEST(Connection, FramesAfterTheHelloInTheSameWriteAreNotLost) {
    InProcessServer server;
    Client client = server.connect();
    // One write can reach the server in one read, so the bytes behind the hello must be kept for
    // the next frame. Dropping them would leave the second receive without its reply.
    const std::string bytes =
        frame_bytes(R"({"type":"hello","id":1,"protocol":2})") +
        frame_bytes(R"({"type":"events.unsubscribe","id":2,"subscription":"a"})");
    ASSERT_TRUE(client.send_bytes(bytes).ok());
    auto first = client.receive();
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(*first->find("type"), json::Value("hello_ok"));
    auto second = client.receive();
    ASSERT_TRUE(second.ok()) << second.message();
    // Nothing was subscribed as "a", so this error proves that the second frame was read and
    // served.
    EXPECT_EQ(*second, error_reply(2u, "unknown subscription"));
}

TEST(Connection, Protocol1ClientsAreRefusedRequestFamiliesButServerRequests) {
    InProcessServer server;
    Client client = server.connect();
    shake_hands(client, 1);
    struct Case {
        const char* frame;
        json::Value id;
    };
    // The ids differ in type on purpose: the refusal echoes a string or an array unchanged, and
    // answers null to the frame without an id.
    const Case refused[] = {
        {R"({"type":"events.subscribe_all","id":3,"subscription":"a"})", json::Value(3u)},
        {R"({"type":"layout.tab","id":"q"})", json::Value("q")},
        {R"({"type":"hosts.list"})", json::Value()},
        {R"({"type":"ui.nothing","id":[1]})", json::Value(json::Array{json::Value(1u)})},
        {R"({"type":"push.list","id":4})", json::Value(4u)},
        {R"({"type":"status.report","id":5})", json::Value(5u)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.frame);
        ASSERT_TRUE(client.send_payload(c.frame).ok());
        auto reply = client.receive();
        ASSERT_TRUE(reply.ok()) << reply.message();
        EXPECT_EQ(*reply, error_reply(c.id, "requires protocol 2"));
    }
    // "server." requests go on to the dispatcher.
    ASSERT_TRUE(client.send_payload(R"({"type":"server.status","id":6})").ok());
    auto served = client.receive();
    ASSERT_TRUE(served.ok()) << served.message();
    EXPECT_EQ(*served->find("id"), json::Value(6u));
    const json::Value* message = served->find("message");
    // Whatever the server answers will do, except the refusal. A reply without a message, for
    // which find gives null, passes too.
    EXPECT_TRUE(!message || *message != json::Value("requires protocol 2"));
}

// Collects frames until one carries "seq" equal to `last`; only frames with
// a "seq" (the ones the test broadcast) are kept.
std::vector<json::Value> until_seq(Client& client, std::uint64_t last) {
    // The frame numbered `last` must be one that this client is sent, or the loop keeps waiting
    // for it.
    std::vector<json::Value> seen;
    for (;;) {
        auto frame = client.receive();
        if (!frame.ok()) {
            // ASSERT needs a function returning void, so the failure is recorded by hand. The
            // frames collected so far are returned, and the caller's comparison shows where they
            // stopped.
            ADD_FAILURE() << frame.message();
            return seen;
        }
        const json::Value* seq = frame->find("seq");
        if (!seq) continue;
        seen.push_back(*frame);
        if (seq->as_u64() == last) return seen;
    }
}

// The frames must all carry "seq", as those from until_seq do, because the result of find is used
// unchecked.
std::vector<std::uint64_t> seqs(const std::vector<json::Value>& frames) {
    std::vector<std::uint64_t> out;
    for (const auto& frame : frames)
        out.push_back(frame.find("seq")->as_u64());
    return out;
}

// Broadcasts one message of each kind for each terminal, numbered by "seq",
// then a last output of `marker`; returns the number of the last.
std::uint64_t broadcast_round(pty::Terminals& terminals, const std::vector<std::string>& ids,
                              const std::string& marker, std::uint64_t seq) {
    // A terminal takes four numbers: output, size, exited, status. Starting from 0 with "ta" and
    // "tb", these are 1 to 4 and 5 to 8, the appearance is 9 and the marker 10.
    for (const auto& id : ids) {
        terminals.emit(object(
            {{"data", "aGk="}, {"end", 2u}, {"seq", ++seq}, {"terminal", id}, {"type", "output"}}));
        terminals.emit(object({{"cols", 80u},
                               {"owner", json::Value()},
                               {"rows", 24u},
                               {"seq", ++seq},
                               {"terminal", id},
                               {"type", "size"}}));
        terminals.emit(
            object({{"code", 0u}, {"seq", ++seq}, {"terminal", id}, {"type", "exited"}}));
        terminals.emit(object(
            {{"seq", ++seq}, {"status", json::Value()}, {"terminal", id}, {"type", "status"}}));
    }
    // Sent once a round, as it names no terminal.
    terminals.emit(object({{"appearance", "dark"}, {"seq", ++seq}, {"type", "appearance"}}));
    // Output goes to both protocols, so a marker terminal that the reader may see gives until_seq
    // a sure place to stop, even when the messages before it are withheld.
    terminals.emit(object(
        {{"data", ""}, {"end", 0u}, {"seq", ++seq}, {"terminal", marker}, {"type", "output"}}));
    return seq;
}

TEST(Connection, BroadcastMessagesReachEachClientByProtocolAndAttachedTerminals) {
    InProcessServer server;
    auto& terminals = *server.terminals();
    Client p1 = server.connect(), p2 = server.connect();
    shake_hands(p1, 1);
    shake_hands(p2, 2);

    // Nothing attached: every terminal; protocol 2 only output and size, plus
    // appearance; protocol 1 everything.
    std::uint64_t last = broadcast_round(terminals, {"ta", "tb"}, "ta", 0);
    EXPECT_EQ(seqs(until_seq(p1, last)),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    auto unattached = until_seq(p2, last);
    // Numbers 3, 4, 7 and 8 are the exited and status messages, which protocol 2 is not sent.
    EXPECT_EQ(seqs(unattached), (std::vector<std::uint64_t>{1, 2, 5, 6, 9, 10}));
    // Index 1 is the size message of "ta". Its owner is null, so it belongs to nobody and "mine"
    // is false.
    EXPECT_EQ(*unattached[1].find("mine"), json::Value(false));

    // A real terminal to attach to; a failed attach changes nothing.
    ASSERT_TRUE(
        p1.send_payload(
              R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":["/bin/cat"],"raw":true})")
            .ok());
    // Takes the reply by its type, because broadcasts about the new terminal may arrive around it.
    auto spawned = p1.receive_type("spawned");
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string id = spawned->find("terminal")->as_string();
    ASSERT_TRUE(p2.send(object({{"id", 3u}, {"terminal", "t999"}, {"type", "attach"}})).ok());
    auto failed = p2.receive_type("error");
    ASSERT_TRUE(failed.ok()) << failed.message();
    // p1 attached the terminal it spawned, so none of this reaches it.
    last = broadcast_round(terminals, {"tb"}, "tb", last);
    // The round has one terminal: 11 to 14 are for "tb", 15 is the appearance and 16 the marker.
    // That p2 still gets 11 and 12 shows that the failed attach left it unattached.
    EXPECT_EQ(seqs(until_seq(p2, last)), (std::vector<std::uint64_t>{11, 12, 15, 16}));

    ASSERT_TRUE(p2.send(object({{"id", 4u}, {"terminal", id}, {"type", "attach"}})).ok());
    // The reply is awaited before the next round, so that the attachment is in force when the
    // messages go out.
    auto attached = p2.receive_type("attached");
    ASSERT_TRUE(attached.ok()) << attached.message();

    // Attached to one: only its messages; protocol 2 still gets appearance,
    // protocol 1 no longer does.
    last = broadcast_round(terminals, {id, "tb"}, id, last);
    // Here 17 to 20 belong to the attached terminal, 21 to 24 to "tb", 25 is the appearance and 26
    // the marker. Had anything of the previous round reached p1, it would stand at the front of
    // this list.
    EXPECT_EQ(seqs(until_seq(p1, last)), (std::vector<std::uint64_t>{17, 18, 19, 20, 26}));
    EXPECT_EQ(seqs(until_seq(p2, last)), (std::vector<std::uint64_t>{17, 18, 25, 26}));

    // Without input cat would run on for ever, so it is killed before the waits at the end.
    ASSERT_TRUE(p1.send(object({{"id", 5u}, {"terminal", id}, {"type", "kill"}})).ok());
    // Messages about the dying terminal can come before the reply, so frames are skipped until one
    // carries the id of the kill.
    for (;;) {
        auto reply = p1.receive();
        ASSERT_TRUE(reply.ok()) << reply.message();
        if (const json::Value* rid = reply->find("id"); rid && *rid == json::Value(5u)) break;
    }
    p1.close();
    p2.close();
    EXPECT_TRUE(server.wait_all_ended());
    terminals.wait_threads();
}

TEST(Connection, SizeMessagesTellWhetherTheClientOwnsTheTerminal) {
    InProcessServer server;
    Client client = server.connect();
    shake_hands(client, 2);
    // Registration follows hello_ok; any request is served after it.
    ASSERT_TRUE(client.send_payload(R"({"type":"events.snapshot","id":2})").ok());
    auto snapshot = client.receive_type("events.snapshot");
    ASSERT_TRUE(snapshot.ok()) << snapshot.message();
    const auto& clients = snapshot->find("snapshot")->find("clients")->as_object();
    // With a single client connected, the one key in the map must be this client's own id.
    ASSERT_EQ(clients.size(), 1u);
    const std::string me = clients.begin()->key;

    struct Case {
        json::Value owner;
        bool mine;
    };
    // An owner counts as this client only when it is the same string: another client's id, null
    // and a number all give false.
    const Case cases[] = {{json::Value(me), true},
                          {json::Value("client-999999"), false},
                          {json::Value(), false},
                          {json::Value(7u), false}};
    std::uint64_t seq = 0;
    for (const auto& c : cases) {
        // The client has attached nothing, so sizes of a terminal that was never spawned reach it
        // too.
        server.terminals()->emit(object({{"cols", 100u},
                                         {"owner", c.owner},
                                         {"rows", 30u},
                                         {"seq", ++seq},
                                         {"terminal", "t1"},
                                         {"type", "size"}}));
        auto got = until_seq(client, seq);
        ASSERT_EQ(got.size(), 1u);
        // Comparing the whole object shows that "mine" is added and the other members, the odd
        // owner included, pass through unchanged.
        EXPECT_EQ(got[0], object({{"cols", 100u},
                                  {"mine", c.mine},
                                  {"owner", c.owner},
                                  {"rows", 30u},
                                  {"seq", seq},
                                  {"terminal", "t1"},
                                  {"type", "size"}}));
    }
}

TEST(Connection, AClientThatFallsBehindIsToldHowManyOutputMessagesItMissed) {
    InProcessServer server;
    Client client = server.connect(4096);
    shake_hands(client, 2);
    constexpr std::uint64_t kMessages = 20000;
    const std::string data(200, 'A');
    // Nothing is read while these go out. Their data alone comes to 20000 times 200 bytes, 4 MB,
    // far beyond what the small socket takes, so the connection has to fall behind.
    for (std::uint64_t i = 1; i <= kMessages; ++i)
        server.terminals()->emit(object(
            {{"data", data}, {"end", i}, {"seq", i}, {"terminal", "t1"}, {"type", "output"}}));
    // An end mark numbered 20001. The reading loop leaves on it before counting, so it adds to
    // neither total.
    server.terminals()->emit(object({{"data", ""},
                                     {"end", 0u},
                                     {"seq", kMessages + 1},
                                     {"terminal", "t1"},
                                     {"type", "output"}}));

    std::uint64_t received = 0, missed = 0, gaps = 0, previous = 0;
    for (;;) {
        auto frame = client.receive();
        ASSERT_TRUE(frame.ok()) << frame.message();
        // Handled first, because a gap has no "seq" for the code below to read.
        if (*frame->find("type") == json::Value("output.gap")) {
            ++gaps;
            missed += frame->find("missed")->as_u64();
            continue;
        }
        const std::uint64_t seq = frame->find("seq")->as_u64();
        // Numbers may jump over what was missed but must rise, which rules out a repeated or
        // reordered message.
        ASSERT_GT(seq, previous);
        previous = seq;
        if (seq == kMessages + 1) break;
        ++received;
    }
    // Without a gap the sum below would hold trivially, and falling behind would not have been
    // tested.
    EXPECT_GE(gaps, 1u);
    // Every message was either written or counted as missed, none twice.
    EXPECT_EQ(received + missed, kMessages);
}

// A pane's echoes wake the connection one by one; while it waits idle, the
// sending thread writes them to the client itself, until the small socket is
// full and the connection takes over. A client that reads only afterwards
// still gets each message once and in order: many small ones, then a few
// too large for the socket, sent while the connection waits idle again.
TEST(Connection, OutputOfAnAttachedTerminalReachesAClientThatReadsLateOnceAndInOrder) {
    InProcessServer server;
    auto& terminals = *server.terminals();
    Client client = server.connect(4096);
    shake_hands(client, 2);
    ASSERT_TRUE(
        client
            .send_payload(
                R"({"type":"spawn","id":2,"cols":80,"rows":24,"command":["/bin/cat"],"raw":true})")
            .ok());
    auto spawned = client.receive_type("spawned");
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string id = spawned->find("terminal")->as_string();

    std::uint64_t seq = 0;
    // The first round sends 400,000 bytes in small messages, the second 120,000 in three messages,
    // each nearly ten times the 4096 given to connect.
    for (auto [count, size] : {std::pair<int, std::size_t>{2000, 200}, {3, 40000}}) {
        SCOPED_TRACE(size);
        // Numbering runs on across the rounds: 1 to 2000, then 2001 to 2003. A late message of the
        // first round would thus fail the second.
        const std::uint64_t first = seq + 1;
        const std::string data(size, 'A');
        for (int i = 0; i < count; ++i) {
            ++seq;
            terminals.emit(object(
                {{"data", data}, {"end", seq}, {"seq", seq}, {"terminal", id}, {"type", "output"}}));
        }
        std::uint64_t expected = first, gaps = 0;
        while (expected <= seq) {
            auto frame = client.receive();
            ASSERT_TRUE(frame.ok()) << frame.message();
            // A gap has no "seq" and is passed over below after being counted. The message that
            // follows it would also break the strict count.
            if (*frame->find("type") == json::Value("output.gap")) ++gaps;
            const json::Value* got = frame->find("seq");
            if (!got) continue;
            // Equality, not just growth, is asked for: a lost, doubled or swapped message fails at
            // once.
            ASSERT_EQ(got->as_u64(), expected);
            ++expected;
        }
        EXPECT_EQ(gaps, 0u);
    }

    ASSERT_TRUE(client.send(object({{"id", 3u}, {"terminal", id}, {"type", "kill"}})).ok());
    ASSERT_TRUE(client.receive_type("ok").ok());
    client.close();
    EXPECT_TRUE(server.wait_all_ended());
    terminals.wait_threads();
}

TEST(Connection, AClientThatLeavesIsUnregistered) {
    InProcessServer server;
    Client watcher = server.connect();
    shake_hands(watcher, 2);
    ASSERT_TRUE(
        watcher.send_payload(R"({"type":"events.subscribe_all","id":2,"subscription":"w"})").ok());
    // Waiting here puts the subscription in place before the other client connects, so that both
    // its joining and its leaving come as events.
    ASSERT_TRUE(watcher.receive_type("events.subscribed").ok());
    {
        Client leaving = server.connect();
        shake_hands(leaving, 2);
        ASSERT_TRUE(
            leaving.send_payload(R"({"type":"events.subscribe_all","id":2,"subscription":"a"})")
                .ok());
        // A served request shows that the connection is past registration. Leaving the block then
        // drops the client and closes its connection; without this wait it might close before it
        // had joined.
        ASSERT_TRUE(leaving.receive_type("events.subscribed").ok());
    }
    // The watcher was registered before it subscribed, so its own joining is part of its snapshot
    // and the first event concerns the other client.
    auto joined = watcher.receive_type("events.event");
    ASSERT_TRUE(joined.ok()) << joined.message();
    const json::Value& joined_event = *joined->find("event");
    EXPECT_EQ(*joined_event.find("type"), json::Value("client_joined"));
    auto left = watcher.receive_type("events.event");
    ASSERT_TRUE(left.ok()) << left.message();
    const json::Value& left_event = *left->find("event");
    EXPECT_EQ(*left_event.find("type"), json::Value("client_left"));
    // Consecutive numbers show that nothing else was published between the two events, such as a
    // second join.
    EXPECT_EQ(left_event.find("sequence")->as_u64(), joined_event.find("sequence")->as_u64() + 1);
    // The client still listed is the watcher, which stays connected until the test ends.
    EXPECT_EQ(server.dispatcher().snapshot().clients.size(), 1u);
}

}  // namespace
