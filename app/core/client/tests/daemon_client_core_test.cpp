// The client's state machine driven by hand: connection reports, bytes and
// time go in; frames, hook calls and reply results come out.
#include "app/core/client/daemon_client_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/parser.h"
#include "support/json/writer.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Records what the client asks for and reports nothing back by itself. A test plays the other side
// by calling connected(), received(), closed() and tick() on the client, so the order of reports
// is fixed by the test and no socket, process or real time is involved.
class FakeTransport : public ClientTransport {
  public:
    std::vector<ConnectionId> opened;
    std::vector<ConnectionId> closedIds;
    // Frames written, parsed (keys in ascending order).
    std::vector<std::pair<ConnectionId, json::Value>> written;
    int launches = 0;
    // With the default value the client takes the launch as done and goes on retrying the socket;
    // a test assigns an Error to make launch() fail.
    Result<void> launchResult;
    // The deadline of the latest wakeAt() call, which replaces the one before; empty when the
    // client has nothing to wait for. No timer runs on it: a test moves `clock` and calls tick().
    std::optional<ClientClock::time_point> wake;
    ClientClock::time_point clock{};

    void open(ConnectionId id, const std::string&) override { opened.push_back(id); }
    // A fresh decoder for each call demands that one write carries exactly one whole frame with no
    // bytes left over. The tests rely on this when they count entries of `written` as messages.
    void write(ConnectionId id, const std::string& frame) override {
        FrameDecoder d;
        auto payloads = d.push(frame);
        EXPECT_TRUE(payloads.ok() && payloads->size() == 1 && d.buffered() == 0);
        auto v = json::parse((*payloads)[0]);
        EXPECT_TRUE(v.ok()) << v.message();
        written.emplace_back(id, *v);
    }
    // The close is not answered with closed(), so after dropping a connection itself the client
    // has to fail its requests and reconnect without waiting for a report.
    void close(ConnectionId id) override { closedIds.push_back(id); }
    Result<void> launch() override {
        ++launches;
        return launchResult;
    }
    void wakeAt(std::optional<ClientClock::time_point> deadline) override { wake = deadline; }
    ClientClock::time_point now() const override { return clock; }
    void pauseReading(ConnectionId id, bool paused) override {
        pauses.push_back((paused ? "pause " : "resume ") + std::to_string(id));
    }
    // Pauses and resumes share one list, as "pause 1" and "resume 1", so one comparison covers
    // their order, their number and the connection they were meant for.
    std::vector<std::string> pauses;

    // Needs at least one written frame, as do lastType() and lastID(). lastID() also needs a
    // message that carries an id, which an "input" message does not.
    const json::Value& last() const { return written.back().second; }
    std::string lastType() const { return written.back().second.find("type")->as_string(); }
    std::int64_t lastID() const { return written.back().second.find("id")->as_i64(); }
};

// One complete frame, length prefix included. Joining several results into one string makes them
// arrive in a single read, which is how the tests check what one message does to those right
// behind it.
std::string frame(std::string_view json) {
    return FrameDecoder::frame(json);
}

// A bare object without a length prefix, since callers place it as the value of "snapshot" inside
// a reply. Its last brace closes the snapshot alone; the caller adds the one that closes the
// reply.
std::string snapshotJSON(std::string_view instance, std::uint64_t sequence) {
    return R"({"protocol":2,"instance":")" + std::string(instance) +
           R"(","sequence":)" + std::to_string(sequence) + R"(,"sessions":{}})";
}

// Instance and sequence are parameters because they decide whether an event applies: after
// snapshot I/7, the event I/8 fits, while I/10 leaves a gap and J/8 would belong to another
// instance.
std::string eventFrame(std::string_view instance, std::uint64_t sequence) {
    return frame(R"({"type":"events.event","subscription":"app","event":{"protocol":2,"instance":")" +
                 std::string(instance) + R"(","sequence":)" + std::to_string(sequence) +
                 R"(,"timestamp":5,"category":"server","type":"hosts_changed","payload":{}}})");
}

class ClientCoreTest : public ::testing::Test {
  protected:
    FakeTransport io;
    // Declared after `io`, which it is built on: members are constructed in this order and
    // destroyed in reverse, so the transport outlives the client.
    DaemonClientCore client{io, "/run/test/daemon.sock"};
    std::vector<std::string> seen;  // hook calls, in order
    int disconnects = 0;

    // Assigning a hook again in a test replaces the recorder set here. The tests that put their
    // own onSnapshot in place therefore get no "snapshot" entries in `seen`.
    void SetUp() override {
        auto& h = client.hooks();
        h.onSnapshot = [this](const EventSnapshot& s) {
            seen.push_back("snapshot " + s.instance + "/" + std::to_string(s.sequence));
        };
        h.onEvent = [this](const EventEnvelope& e) {
            seen.push_back("event " + e.instance + "/" + std::to_string(e.sequence));
        };
        h.onDisconnect = [this] { ++disconnects; };
        h.onGiveUp = [this](const Error& why) { seen.push_back("gave up: " + why.message); };
    }

    // The newest connection, whatever its state; start() must have opened one. The result changes
    // as soon as the client reconnects, so a test that still needs the old id after a loss copies
    // it first.
    ConnectionId conn() const { return io.opened.back(); }

    // Answers the hello and the subscription of the newest connection;
    // `after` arrives in the same read as the subscription reply.
    void handshake(std::string_view instance = "I", std::uint64_t sequence = 7,
                   const std::string& after = "") {
        // Expects a connection that is opened but not yet reported as connected. The replies take
        // their ids from lastID() because numbering goes on across connections: a second handshake
        // can begin with id 5 instead of 1.
        client.connected(conn());
        ASSERT_EQ(io.lastType(), "hello");
        client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                      R"(,"type":"hello_ok","protocol":2,"stale":false})"));
        ASSERT_EQ(io.lastType(), "events.subscribe_all");
        client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                      R"(,"type":"events.subscribed","subscription":"app","snapshot":)" +
                                      snapshotJSON(instance, sequence) + "}") +
                                    after);
    }

    void advance(std::chrono::milliseconds d) {
        // The clock moves before the tick, since tick() takes no time and the client has to ask
        // now() for it. However long the step, the client gets a single tick.
        io.clock += d;
        client.tick();
    }
};

TEST_F(ClientCoreTest, HandshakeSubscribesAndEventsOfTheSameReadFollowTheSnapshot) {
    client.start();
    ASSERT_EQ(io.opened.size(), 1u);
    client.connected(conn());
    EXPECT_EQ(json::write(io.last()), R"({"id":1,"protocol":2,"type":"hello"})");
    client.received(conn(), frame(R"({"id":1,"type":"hello_ok","protocol":2,"version":"0.1.0"})"));
    EXPECT_TRUE(client.stale());  // no "stale" in the reply
    EXPECT_EQ(json::write(io.last()),
              R"({"id":2,"subscription":"app","type":"events.subscribe_all"})");
    // The two events are in the same read as the reply, so they are handled after its snapshot has
    // set the cursor to 7: 8 and 9 follow on and move it to 9. If they were looked at earlier they
    // would seem to leave a gap and cause a resync.
    client.received(conn(), frame(R"({"id":2,"type":"events.subscribed","snapshot":)" +
                                  snapshotJSON("I", 7) + "}") +
                                eventFrame("I", 8) + eventFrame("I", 9));
    EXPECT_TRUE(client.live());
    EXPECT_FALSE(client.down());
    EXPECT_EQ(seen, (std::vector<std::string>{"snapshot I/7", "event I/8", "event I/9"}));
    EXPECT_EQ(client.cursor().sequence, 9u);
    EXPECT_EQ(io.lastType(), "events.subscribe_all");  // no resync was asked for
}

TEST_F(ClientCoreTest, OneResyncPerGapAndEventsAfterItsReplyApply) {
    client.start();
    handshake("I", 7);
    // The snapshot stands at 7, so 8 applies. 10 skips 9 and makes the client ask for a resync; 11
    // and the event of instance J arrive while that request is open, so they are neither handed to
    // the hook nor answered with another resync.
    client.received(conn(), eventFrame("I", 8) + eventFrame("I", 10) + eventFrame("I", 11) +
                                eventFrame("J", 12));
    EXPECT_EQ(seen, (std::vector<std::string>{"snapshot I/7", "event I/8"}));
    ASSERT_EQ(io.lastType(), "events.resync");
    const auto resyncs = std::count_if(io.written.begin(), io.written.end(), [](auto& w) {
        return w.second.find("type")->as_string() == "events.resync";
    });
    EXPECT_EQ(resyncs, 1);

    // A resync is answered like a subscription. The new snapshot moves the cursor to 20 without
    // the missed events being replayed, and 21 from the same read follows on from it.
    client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                  R"(,"type":"events.subscribed","snapshot":)" +
                                  snapshotJSON("I", 20) + "}") +
                                eventFrame("I", 21));
    EXPECT_EQ(seen, (std::vector<std::string>{"snapshot I/7", "event I/8", "snapshot I/20",
                                              "event I/21"}));

    // The gap pushes resync too; the output gap is handed to the terminal
    // store, which re-attaches its views.
    int outputGaps = 0;
    client.hooks().onOutputGap = [&] { ++outputGaps; };
    // Both pushes lead to exactly one resync, but only the second is also reported through
    // onOutputGap, hence the count of 1 after two rounds.
    for (const char* gap : {R"({"type":"events.gap","subscription":"app","missed":3})",
                            R"({"type":"output.gap","missed":3})"}) {
        const auto before = io.written.size();
        client.received(conn(), frame(gap));
        ASSERT_EQ(io.written.size(), before + 1);
        EXPECT_EQ(io.lastType(), "events.resync");
        // Answering within the round ends the open resync, so the next gap is counted from a
        // client that waits for nothing.
        client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                      R"(,"type":"events.subscribed","snapshot":)" +
                                      snapshotJSON("I", 30) + "}"));
    }
    EXPECT_EQ(client.cursor().sequence, 30u);
    EXPECT_EQ(outputGaps, 1);
}

TEST_F(ClientCoreTest, ARequestFromTheSnapshotHookIsSentOnceLive) {
    // Starts as an error, so the test fails if the reply callback never runs.
    Result<Msg> pong = Error("not answered");
    client.hooks().onSnapshot = [&](const EventSnapshot&) {
        // The hook runs while the subscription reply is still being handled. The request made here
        // has to go out once that is done: hello took id 1 and the subscription id 2, so the ping
        // gets 3, and the 99 in its body is overwritten.
        client.request(JSONValue::Object{{"type", "ping"}, {"id", 99}},
                       [&](Result<Msg> reply) { pong = std::move(reply); });
    };
    client.start();
    handshake();
    ASSERT_EQ(io.lastType(), "ping");
    EXPECT_EQ(io.lastID(), 3);  // the client's id replaces the body's
    client.received(conn(), frame(R"({"id":3,"type":"pong"})"));
    ASSERT_TRUE(pong.ok()) << pong.message();
    EXPECT_EQ(pong->type, "pong");
}

TEST_F(ClientCoreTest, RepliesMatchByIdAndErrorsCarryTheDaemonsText) {
    client.start();
    handshake();
    std::vector<std::string> results;
    auto record = [&](Result<Msg> r) { results.push_back(r ? r->type : "failed: " + r.message()); };
    // Hello and the subscription used ids 1 and 2, so these four requests get 3 to 6 in the order
    // they are made.
    client.request(JSONValue::Object{{"type", "ping"}}, record);
    client.request(JSONValue::Object{{"type", "hosts.list"}}, record);
    client.request(JSONValue::Object{{"type", "nope"}}, record);
    client.request(JSONValue::Object{{"type", "nope"}}, record);
    // The replies come out of order, 4 before 3, and the results follow their arrival. Reply 5
    // fails with the daemon's message, reply 6 has none and gets the text "daemon error", and 77
    // belongs to no request: it is ignored and the connection stays live.
    client.received(conn(), frame(R"({"id":4,"type":"hosts.list","hosts":[]})") +
                                frame(R"({"id":3,"type":"pong"})") +
                                frame(R"({"id":5,"type":"error","message":"unknown variant"})") +
                                frame(R"({"id":6,"type":"error"})") +
                                frame(R"({"id":77,"type":"ok"})"));
    EXPECT_EQ(results, (std::vector<std::string>{"hosts.list", "pong", "failed: unknown variant",
                                                 "failed: daemon error"}));
    EXPECT_TRUE(client.live());
}

TEST_F(ClientCoreTest, PushesReachTheirHooks) {
    std::vector<std::string> pushes;
    client.hooks().onOutput = [&](const std::string& t, const std::string& bytes,
                                  std::optional<std::uint64_t> end) {
        pushes.push_back("output " + t + " " + bytes + " " + (end ? std::to_string(*end) : "-"));
    };
    client.hooks().onSize = [&](const std::string& t, std::int64_t c, std::int64_t r, bool mine) {
        pushes.push_back("size " + t + " " + std::to_string(c) + "x" + std::to_string(r) +
                         (mine ? " mine" : ""));
    };
    client.hooks().onAction = [&](const Msg& m) { pushes.push_back("action " + *m.action); };
    client.start();
    // Pushes are handled during the handshake too.
    client.connected(conn());
    // The hello has been sent but not answered at this point. The data is base64: "aGk=" reaches
    // the hook as the two bytes "hi".
    client.received(conn(), frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":2})"));
    // Who owns the size is worked out from two optional keys. With neither of them the size is
    // ours; "mine":false makes it someone else's, with or without a named owner; an "owner" of
    // null makes it ours in spite of "mine":false. The size without rows and the output without
    // data are skipped without dropping the connection, as the action behind them still arrives.
    client.received(
        conn(), frame(R"({"type":"size","terminal":"t1","cols":80,"rows":24})") +
                    frame(R"({"type":"size","terminal":"t1","cols":80,"rows":24,"mine":false})") +
                    frame(R"({"type":"size","terminal":"t1","cols":80,"rows":24,"owner":"c2","mine":false})") +
                    frame(R"({"type":"size","terminal":"t1","cols":90,"rows":24,"owner":null,"mine":false})") +
                    frame(R"({"type":"size","terminal":"t1","cols":80})") +
                    frame(R"({"type":"output","terminal":"t1"})") +
                    frame(R"({"type":"ui.action","call":3,"action":"open"})"));
    EXPECT_EQ(pushes, (std::vector<std::string>{"output t1 hi 2", "size t1 80x24 mine",
                                                "size t1 80x24", "size t1 80x24",
                                                "size t1 90x24 mine", "action open"}));
}

// Output the views cannot parse as fast as it comes stays in the socket:
// after the read in which they fell behind, the client stops reading (every
// message of that read is still delivered), and reads again once they caught
// up; a new connection starts reading.
TEST_F(ClientCoreTest, ReadingPausesWhileTheViewsAreBehind) {
    bool behind = false;
    std::string delivered;
    client.hooks().onOutput = [&](const std::string&, const std::string& bytes, std::optional<std::uint64_t>) {
        delivered += bytes;
        // Four bytes are the limit. The first "hi" stays below it; the next read reaches it with
        // its first message, yet its second message is delivered as well, which gives "hihihi" and
        // a single pause after the read.
        behind = delivered.size() >= 4;
    };
    client.hooks().outputBacklogged = [&] { return behind; };
    client.start();
    handshake();
    const ConnectionId first = conn();
    client.received(first, frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":2})"));
    EXPECT_TRUE(io.pauses.empty());
    EXPECT_FALSE(client.readingPaused());
    client.received(first, frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":4})") +
                               frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":6})"));
    EXPECT_EQ(delivered, "hihihi");
    EXPECT_EQ(io.pauses, std::vector<std::string>{"pause " + std::to_string(first)});
    EXPECT_TRUE(client.readingPaused());
    // Still behind after another read: no second pause.
    client.received(first, frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":8})"));
    EXPECT_EQ(io.pauses.size(), 1u);

    behind = false;
    // The second call finds reading already resumed and must not reach the transport again, so the
    // list gains one "resume" entry.
    client.resumeReading();
    client.resumeReading();
    EXPECT_EQ(io.pauses, (std::vector<std::string>{"pause " + std::to_string(first), "resume " + std::to_string(first)}));
    EXPECT_FALSE(client.readingPaused());

    // Paused once more so that the connection ends in that state. The pause belongs to the
    // connection: closed() clears it without a resume for the old id, which leaves three entries,
    // pause, resume and pause.
    behind = true;
    client.received(first, frame(R"({"type":"output","terminal":"t1","data":"aGk=","end":10})"));
    ASSERT_TRUE(client.readingPaused());
    client.closed(first);
    EXPECT_FALSE(client.readingPaused()) << "a new connection reads from the start";
    EXPECT_EQ(io.pauses.size(), 3u);
}

// Output in the daemon's own compact form is read straight off the frame;
// every other spelling goes through the general reader. Both must hand the
// hook the same thing and refuse the same things.
TEST_F(ClientCoreTest, OutputInEveryFormReachesTheHookOrDropsTheConnection) {
    // The refused payloads differ from an accepted one in a single point: missing base64 padding,
    // a character outside base64, a negative end, an end one above the largest 64-bit value
    // (18446744073709551615 is still accepted), a leading zero, text after the object, and a
    // missing last brace. A missing "end" is allowed and shows as "-".
    const struct {
        const char* payload;
        const char* seen;  // the hook's call, or "" when the connection is dropped
    } cases[] = {
        // The daemon's form.
        {R"({"data":"aGk=","end":2,"terminal":"t1","type":"output"})", "t1 hi 2"},
        {R"({"data":"","end":0,"terminal":"t1","type":"output"})", "t1  0"},
        {R"({"data":"AQI=","end":18446744073709551615,"terminal":"t-9","type":"output"})",
         "t-9 \x01\x02 18446744073709551615"},
        // Other spellings of the same message.
        {R"({"type":"output","terminal":"t1","data":"aGk=","end":2})", "t1 hi 2"},
        {R"({"data":"aGk=","end":2,"terminal":"t\u0031","type":"output"})", "t1 hi 2"},
        {R"({"data":"aGk\u003d","end":2,"terminal":"t1","type":"output"})", "t1 hi 2"},
        {R"({"data":"aGk=","end":2,"terminal":"t1","type":"output","extra":1})", "t1 hi 2"},
        {R"({"data":"aGk=","terminal":"t1","type":"output"})", "t1 hi -"},
        {R"( {"data":"aGk=","end":2,"terminal":"t1","type":"output"})", "t1 hi 2"},
        // Refused either way.
        {R"({"data":"aGk","end":2,"terminal":"t1","type":"output"})", ""},
        {R"({"data":"a*k=","end":2,"terminal":"t1","type":"output"})", ""},
        {R"({"data":"aGk=","end":-2,"terminal":"t1","type":"output"})", ""},
        {R"({"data":"aGk=","end":18446744073709551616,"terminal":"t1","type":"output"})", ""},
        {R"({"data":"aGk=","end":02,"terminal":"t1","type":"output"})", ""},
        {R"({"data":"aGk=","end":2,"terminal":"t1","type":"output"}x)", ""},
        {R"({"data":"aGk=","end":2,"terminal":"t1","type":"output")", ""},
    };
    std::vector<std::string> pushes;
    client.hooks().onOutput = [&](const std::string& t, const std::string& bytes,
                                  std::optional<std::uint64_t> end) {
        pushes.push_back(t + " " + bytes + " " + (end ? std::to_string(*end) : "-"));
    };
    client.start();
    ConnectionId live = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // `live` is the connection whose handshake is done. Accepted payloads go on using it;
        // after a refused one conn() is already the next connection, which needs its own
        // handshake. Ids start at 1, so the 0 above forces the first handshake.
        if (conn() != live) {
            handshake();
            live = conn();
        }
        const ConnectionId before = conn();
        pushes.clear();
        client.received(conn(), frame(c.payload));
        // Tests the first character, so the empty string selects the branch for a dropped
        // connection.
        if (*c.seen) {
            EXPECT_EQ(pushes, std::vector<std::string>{c.seen});
            EXPECT_EQ(conn(), before);
        } else {
            EXPECT_TRUE(pushes.empty());
            // Connection ids count up by one, so this shows that the client opened exactly one new
            // connection, without a closed() report or a tick.
            EXPECT_EQ(conn(), before + 1);  // dropped, connecting again
        }
    }
}

// A hook that feeds more bytes to the client while it hands over output (a
// nested event loop) gets them in order, each intact.
TEST_F(ClientCoreTest, OutputHandedOverFromInsideTheOutputHookStaysIntact) {
    std::vector<std::string> pushes;
    bool nested = false;
    client.start();
    handshake();
    client.hooks().onOutput = [&](const std::string& t, const std::string& bytes,
                                  std::optional<std::uint64_t> end) {
        // The flag lets the inner output pass through this same hook without feeding the client
        // again, which would recurse without end.
        if (!nested) {
            nested = true;
            client.received(conn(), frame(R"({"data":"Ynll","end":5,"terminal":"t2","type":"output"})"));
        }
        // Runs for the outer message only after the inner one has been delivered, so "t2 bye 5"
        // comes first. `t` and `bytes` must still hold "t1" and "hi" here; if the client decoded
        // both messages into the same storage, the inner one would show up twice.
        pushes.push_back(t + " " + bytes + " " + std::to_string(end.value_or(0)));
    };
    client.received(conn(), frame(R"({"data":"aGk=","end":2,"terminal":"t1","type":"output"})"));
    EXPECT_EQ(pushes, (std::vector<std::string>{"t2 bye 5", "t1 hi 2"}));
}

TEST_F(ClientCoreTest, LosingALiveConnectionFailsRequestsAndReconnectsAtOnce) {
    client.start();
    handshake();
    std::vector<std::string> results;
    // The two pings have ids 3 and 4 and stay unanswered, so the loss of the connection has to
    // fail both callbacks.
    client.request(JSONValue::Object{{"type", "ping"}},
                   [&](Result<Msg> r) { results.push_back(r ? r->type : r.message()); });
    client.request(JSONValue::Object{{"type", "ping"}},
                   [&](Result<Msg> r) { results.push_back(r ? r->type : r.message()); });
    const ConnectionId first = conn();
    client.closed(first);
    EXPECT_EQ(results, (std::vector<std::string>{"daemon disconnected", "daemon disconnected"}));
    EXPECT_EQ(disconnects, 1);
    ASSERT_EQ(io.opened.size(), 2u);  // connecting again, without waiting
    EXPECT_EQ(io.launches, 0);
    EXPECT_FALSE(client.down());

    // A reply arriving late on the old connection reaches nobody.
    client.received(first, frame(R"({"id":3,"type":"pong"})"));

    // A request made while reconnecting waits, then goes out with the next id.
    client.request(JSONValue::Object{{"type", "ping"}},
                   [&](Result<Msg> r) { results.push_back(r ? r->type : r.message()); });
    // Ids go on from the first connection: hello is 5, the subscription 6 and the waiting ping 7.
    // The ping is written at the end of the handshake, which puts the hello third from the end.
    handshake("J", 1);
    EXPECT_EQ(io.written[io.written.size() - 3].second.find("id")->as_i64(), 5);  // hello
    EXPECT_EQ(io.lastID(), 7);
    client.received(conn(), frame(R"({"id":7,"type":"pong"})"));
    EXPECT_EQ(results.back(), "pong");
    EXPECT_EQ(seen.back(), "snapshot J/1");

    // Bytes that come with the end of the stream are handled first.
    client.received(conn(), eventFrame("J", 2));
    client.closed(conn());
    EXPECT_EQ(seen.back(), "event J/2");
    EXPECT_EQ(disconnects, 2);
}

TEST_F(ClientCoreTest, UndecodableFramesDropTheConnection) {
    // The first entry needs its length given because it holds zero bytes. Read with the highest
    // byte first, it is a length prefix of 16777217, refused before any payload arrives. The last
    // entry has "cols" as a string: a wrong type drops the connection, whereas a missing key is
    // merely skipped.
    const std::string bad[] = {
        std::string("\x01\x00\x00\x01", 4),  // 16 MiB + 1
        frame("{}"),                          // no type
        frame(R"({"type":"size","cols":"80"})"),
    };
    client.start();
    for (const std::string& bytes : bad) {
        // The client has already opened a new connection after the previous round, so each entry
        // meets a freshly live one and adds one disconnect.
        handshake();
        const ConnectionId c = conn();
        client.received(c, bytes);
        EXPECT_EQ(io.closedIds.back(), c);
        EXPECT_EQ(conn(), c + 1);
    }
    EXPECT_EQ(disconnects, 3);
}

TEST_F(ClientCoreTest, AResyncWithoutSnapshotGivesUpTheConnection) {
    client.start();
    handshake();
    // Sequence 9 after snapshot 7 leaves 8 missing, so the last written message is a resync and
    // lastID() below is its id.
    client.received(conn(), eventFrame("I", 9));
    client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                  R"(,"type":"events.subscribed"})"));
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(io.opened.size(), 2u);
    EXPECT_FALSE(client.down());
}

TEST_F(ClientCoreTest, AResyncLostWithItsConnectionLeavesTheNextConnectionAlone) {
    client.start();
    handshake();
    client.received(conn(), eventFrame("I", 9));
    // The connection goes while the resync is still unanswered. down() is then true until the next
    // handshake, unlike the loss of a live connection with no resync open, where it stays false.
    client.closed(conn());
    ASSERT_EQ(io.opened.size(), 2u);
    EXPECT_TRUE(client.down());  // until the new handshake is done
    handshake("I", 12);
    EXPECT_TRUE(client.live());
    EXPECT_FALSE(client.down());
}

TEST_F(ClientCoreTest, NoDaemonLaunchesOnceThenTriesTwentyTimes) {
    client.start();
    std::vector<std::string> results;
    client.request(JSONValue::Object{{"type", "ping"}},
                   [&](Result<Msg> r) { results.push_back(r ? r->type : r.message()); });
    // closed() without connected() before it is how a refused connection is reported. The first
    // refusal triggers the launch, and the waiting ping is kept for the attempts that follow.
    client.closed(conn());
    EXPECT_EQ(io.launches, 1);
    // start() opened connection 1, so round 0 opens the second and round 19 the 21st. When that
    // one is refused as well, the twenty tries are used up: the request fails and onGiveUp is
    // called instead of another wake-up being set.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(io.wake, io.clock + 100ms);
        advance(100ms);
        ASSERT_EQ(io.opened.size(), static_cast<std::size_t>(i + 2));
        client.closed(conn());
    }
    EXPECT_EQ(io.launches, 1);
    EXPECT_TRUE(client.down());
    EXPECT_EQ(results,
              std::vector<std::string>{"orvane-daemon did not answer at /run/test/daemon.sock"});
    EXPECT_EQ(seen, std::vector<std::string>{
                        "gave up: orvane-daemon did not answer at /run/test/daemon.sock"});

    // Given up: requests fail at once, without touching the socket.
    client.request(JSONValue::Object{{"type", "ping"}},
                   [&](Result<Msg> r) { results.push_back(r ? r->type : r.message()); });
    // The new result is there without a tick or a report, and with the same text as the first one.
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(io.opened.size(), 21u);

    // start() after giving up tries again, with one more launch.
    client.start();
    EXPECT_EQ(io.opened.size(), 22u);
    // Giving up also renewed the right to launch: this refusal counts as the first of a new series
    // and starts the daemon a second time.
    client.closed(conn());
    EXPECT_EQ(io.launches, 2);
}

TEST_F(ClientCoreTest, GivingUpReportsTheLastAttemptsOwnError) {
    // "%" stands for the id of the hello being answered. It is filled in anew for each attempt,
    // since ids keep growing and a reply with an old id would match nothing.
    struct {
        const char* reply;
        const char* error;
    } cases[] = {
        {R"({"id":%,"type":"hello_ok","protocol":1})", "daemon requires protocol 2"},
        {R"({"id":%,"type":"error","message":"first message must be hello"})",
         "first message must be hello"},
        {R"({"id":%,"type":"pong"})", "daemon requires protocol 2"},
    };
    for (const auto& c : cases) {
        // A transport and client for each case, so that attempts, ids and the earlier error do not
        // carry over.
        FakeTransport transport;
        DaemonClientCore core(transport, "/s");
        std::string error;
        core.start();
        core.request(JSONValue::Object{{"type", "ping"}},
                     [&](Result<Msg> r) { error = r.message(); });
        // 21 rounds: the first attempt and its twenty retries. A refused hello is retried after
        // 100ms like a refused connection, and the tick of the last round opens nothing, which the
        // count of 21 connections confirms.
        for (int attempt = 0; attempt <= 20; ++attempt) {
            core.connected(transport.opened.back());
            std::string reply = c.reply;
            reply.replace(reply.find('%'), 1, std::to_string(transport.lastID()));
            core.received(transport.opened.back(), frame(reply));
            transport.clock += 100ms;
            core.tick();
        }
        EXPECT_EQ(transport.opened.size(), 21u);
        EXPECT_TRUE(core.down());
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ClientCoreTest, AFailedLaunchGivesUpWithItsError) {
    io.launchResult = Error("cannot launch /x/orvane-daemon: No such file or directory");
    client.start();
    std::string error;
    client.request(JSONValue::Object{{"type", "ping"}}, [&](Result<Msg> r) { error = r.message(); });
    // The refused connection leads to the launch, and its failure ends the matter at once: no
    // retries follow, and the launch error takes the place of the "did not answer" text.
    client.closed(conn());
    EXPECT_TRUE(client.down());
    EXPECT_EQ(error, "cannot launch /x/orvane-daemon: No such file or directory");
    // Told once, also to the app that has no request waiting.
    EXPECT_EQ(seen, std::vector<std::string>{
                        "gave up: cannot launch /x/orvane-daemon: No such file or directory"});
    // Reconnecting fails again the same way and says so again.
    client.start();
    client.closed(conn());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(io.launches, 2);
}

TEST_F(ClientCoreTest, AnUnansweredHandshakeIsDroppedAndRetriedLater) {
    client.start();
    client.connected(conn());  // hello sent, never answered
    // The limit for the whole handshake counts from connected(); the clock has not moved since, so
    // the deadline is exactly five seconds away.
    ASSERT_EQ(io.wake, io.clock + 5s);
    advance(5s);
    EXPECT_EQ(io.closedIds.back(), 1u);
    EXPECT_EQ(io.launches, 1);
    // Retried later than a refused connection would be, and later again.
    ASSERT_TRUE(io.wake);
    // The delay is compared and not pinned to a value: the test asks only that it exceeds the
    // 100ms used after a refused connection and that the second delay exceeds the first.
    const auto firstDelay = *io.wake - io.clock;
    EXPECT_GT(firstDelay, 100ms);
    io.clock = *io.wake;
    client.tick();
    ASSERT_EQ(io.opened.size(), 2u);
    client.connected(conn());
    advance(5s);
    ASSERT_TRUE(io.wake);
    EXPECT_GT(*io.wake - io.clock, firstDelay);
    // A daemon that answers in time ends the wait.
    io.clock = *io.wake;
    client.tick();
    handshake();
    EXPECT_TRUE(client.live());
    // Once live the client cancels its deadline; a wake-up left standing could end a healthy
    // connection.
    EXPECT_FALSE(io.wake);
}

TEST_F(ClientCoreTest, SendsOnlyWhileLive) {
    Msg input;
    input.type = "input";
    input.terminal = "t1";
    input.data = "ls\r";
    // Sent before start() and again while connecting, the input writes nothing. This differs from
    // request(), which keeps its message until the client is live.
    client.send(input);
    client.start();
    client.send(input);
    EXPECT_TRUE(io.written.empty());
    handshake();
    client.send(input);
    // Input gets no id, since no reply is awaited, and its data is base64 encoded: "ls" and a
    // carriage return become "bHMN".
    EXPECT_EQ(json::write(io.last()), R"({"data":"bHMN","terminal":"t1","type":"input"})");
}

TEST_F(ClientCoreTest, SnapshotRequest) {
    client.start();
    handshake();
    std::string outcome;
    auto keep = [&](Result<EventSnapshot> s) { outcome = s ? s->instance : s.message(); };
    client.snapshot(keep);
    EXPECT_EQ(io.lastType(), "events.snapshot");
    client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                  R"(,"type":"events.snapshot","snapshot":)" +
                                  snapshotJSON("I", 40) + "}"));
    EXPECT_EQ(outcome, "I");
    // The second reply has the right id and type but no "snapshot", which has to reach the
    // callback as an error instead of an empty state.
    client.snapshot(keep);
    client.received(conn(), frame(R"({"id":)" + std::to_string(io.lastID()) +
                                  R"(,"type":"events.snapshot"})"));
    EXPECT_EQ(outcome, "snapshot reply missing state");
}

}  // namespace
}  // namespace app
