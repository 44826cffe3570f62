/*
 * Checks a Dispatcher's snapshots, numbering, client list and remote host updates, along with the
 * exact JSON of a snapshot. The sequence starts at 1 and rises by one with each envelope, heard or
 * not, so most expected numbers follow from counting the calls made before them. Tests that look
 * at envelopes subscribe first, act, and then drain, comparing the texts that describe() builds.
 * State changes are checked through a second snapshot, since one taken earlier does not follow the
 * dispatcher.
 */
#include "events/dispatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "events/command.h"
#include "events/epoch_time.h"
#include "events/tests/envelope_probe.h"
#include "support/json/writer.h"

namespace events {
namespace {

using testing::describe;
using testing::drain;

TEST(Dispatcher, StartsWithTheDefaultWorkspaceAtSequenceOne) {
    // Read before the dispatcher is built, so that it is a lower bound for the nanosecond part of
    // the instance name.
    const std::uint64_t before_ns =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    Dispatcher dispatcher(16);
    Snapshot snap = dispatcher.snapshot();

    EXPECT_EQ(snap.protocol, 2u);
    EXPECT_EQ(snap.sequence, 1u);
    EXPECT_TRUE(snap.clients.empty());

    const std::string pid = std::to_string(::getpid()) + "-";
    // rfind with position 0 tests for a prefix. It is an ASSERT because the substr below relies on
    // the name being at least as long as the prefix.
    ASSERT_EQ(snap.instance.rfind(pid, 0), 0u) << snap.instance;
    const std::string nanos = snap.instance.substr(pid.size());
    // An empty rest would pass the digit check, since nothing in it is a non-digit, and would then
    // make std::stoull throw.
    ASSERT_FALSE(nanos.empty());
    EXPECT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos) << snap.instance;
    EXPECT_GE(std::stoull(nanos), before_ns);

    ASSERT_EQ(snap.sessions.size(), 1u);
    // Fields not set here keep their defaults, so the comparison also requires that the first
    // session has no windows, blocks or active window.
    Session expected;
    expected.session_id = "default";
    expected.label = "Workspace";
    EXPECT_EQ(snap.sessions.at("default"), expected);

    const std::string text = json::write(to_value(snap));
    EXPECT_EQ(text,
              "{\"clients\":{},\"instance\":\"" + snap.instance +
                  "\",\"protocol\":2,\"sequence\":1,\"sessions\":{\"default\":{"
                  "\"active_window\":null,\"blocks\":{},\"label\":\"Workspace\",\"revision\":0,"
                  "\"session_id\":\"default\",\"windows\":[]}}}");
}

// Both names begin with the same process id, so the part after the dash has to differ even for two
// dispatchers built back to back.
TEST(Dispatcher, InstancesOfTwoDispatchersDiffer) {
    Dispatcher a(1);
    Dispatcher b(1);
    EXPECT_NE(a.snapshot().instance, b.snapshot().instance);
}

// Builds the snapshot by hand, without a dispatcher, so that ids and times are fixed and the whole
// text can be compared. Keys come out in byte order whatever the order of filling. Unset values
// differ in form: active_window, exit_code and zoomed_block are written as null, while a session
// without a remote host and statuses without a shown record leave the key out.
TEST(Snapshot, ValueFormByteForByte) {
    Snapshot snap;
    snap.instance = "4242-17";
    snap.sequence = 7;

    Session work;
    work.session_id = "default";
    work.label = "Work";
    work.revision = 3;
    work.active_window = "w1";
    Window tab;
    tab.window_id = "w1";
    tab.label = "Shell";
    tab.layout = Layout("t1");
    tab.selected_block = "t1";
    work.windows.push_back(tab);
    Block block;
    block.block_id = "t1";
    block.started = 1700000000000;
    // The quotes inside the title check that strings are escaped when written.
    block.title = "vim \"q\"";
    work.blocks.emplace("t1", block);
    snap.sessions.emplace("default", work);
    // A second session with nothing in it shows the empty forms: {} for blocks, [] for windows and
    // null for the active window.
    Session empty;
    empty.session_id = "zeta";
    empty.label = "Z";
    snap.sessions.emplace("zeta", empty);

    // Ids compare byte for byte: "client-10" sorts before "client-9".
    Client nine;
    nine.client_id = "client-9";
    nine.connected_at = json::Value(std::uint64_t{5});
    snap.clients.emplace(nine.client_id, nine);
    Client ten;
    ten.client_id = "client-10";
    // Given with uid before kind, yet expected as kind before uid, because the written object is
    // sorted.
    ten.principal = json::Object{{"uid", 501}, {"kind", "local"}};
    ten.connected_at = json::Value(std::uint64_t{1700000000123});
    snap.clients.emplace(ten.client_id, ten);

    const std::string info =
        "\"info\":{\"kind\":\"ipc\",\"name\":\"IPC client\",\"platform\":\"unknown\","
        "\"version\":\"unknown\"}";
    EXPECT_EQ(json::write(to_value(snap)),
              "{\"clients\":{"
              "\"client-10\":{\"client_id\":\"client-10\",\"connected_at\":1700000000123," +
                  info +
                  ",\"principal\":{\"kind\":\"local\",\"uid\":501}},"
                  "\"client-9\":{\"client_id\":\"client-9\",\"connected_at\":5," +
                  info +
                  ",\"principal\":null}},"
                  "\"instance\":\"4242-17\",\"protocol\":2,\"sequence\":7,\"sessions\":{"
                  "\"default\":{\"active_window\":\"w1\",\"blocks\":{\"t1\":{\"block_id\":\"t1\","
                  "\"exit_code\":null,\"foreground\":null,\"pwd\":null,\"running\":true,"
                  "\"started\":1700000000000,\"statuses\":{\"records\":{},\"reported\":false,"
                  "\"turn\":0},\"title\":\"vim \\\"q\\\"\"}},\"label\":\"Work\",\"revision\":3,"
                  "\"session_id\":\"default\",\"windows\":[{\"label\":\"Shell\",\"layout\":{"
                  "\"block_id\":\"t1\",\"type\":\"block\"},\"selected_block\":\"t1\","
                  "\"window_id\":\"w1\",\"zoomed_block\":null}]},"
                  "\"zeta\":{\"active_window\":null,\"blocks\":{},\"label\":\"Z\",\"revision\":0,"
                  "\"session_id\":\"zeta\",\"windows\":[]}}}");
}

// Subscriber a joins at 2 and gets 3 and 4; subscriber b joins at 3 and gets 4 alone. A snapshot
// and its receiver therefore meet without a gap or an overlap, which lets a client apply the
// envelopes directly on top of the snapshot.
TEST(Dispatcher, SubscribersGetExactlyTheEnvelopesAfterTheirSnapshot) {
    Dispatcher dispatcher(16);
    // Nobody listens: the envelope is lost but its number is used up.
    dispatcher.hosts_changed("h1");
    EXPECT_EQ(dispatcher.snapshot().sequence, 2u);

    auto [snap_a, rx_a] = dispatcher.subscribe();
    EXPECT_EQ(snap_a.sequence, 2u);
    dispatcher.hosts_changed("h2");
    auto [snap_b, rx_b] = dispatcher.subscribe();
    EXPECT_EQ(snap_b.sequence, 3u);
    dispatcher.hosts_changed("h3");

    std::vector<Envelope> a = drain(rx_a);
    std::vector<Envelope> b = drain(rx_b);
    EXPECT_EQ(describe(a), (std::vector<std::string>{"3 hosts_changed {\"hash\":\"h2\"}",
                                                     "4 hosts_changed {\"hash\":\"h3\"}"}));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], a[1]);  // every subscriber receives the same envelope
    EXPECT_EQ(b[0].instance, snap_a.instance);
    EXPECT_EQ(b[0].protocol, 2u);
}

// The two clock readings enclose the emission, and the bounds are inclusive because all three can
// fall within the same millisecond.
TEST(Dispatcher, EnvelopeTimestampIsTheEmissionTimeInMilliseconds) {
    Dispatcher dispatcher(4);
    auto [snap, rx] = dispatcher.subscribe();
    const std::uint64_t before = epoch_millis();
    dispatcher.hosts_changed("h");
    const std::uint64_t after = epoch_millis();
    std::vector<Envelope> got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_GE(got[0].timestamp, before);
    EXPECT_LE(got[0].timestamp, after);
    EXPECT_GT(before, 1'600'000'000'000u);  // milliseconds, not seconds or nanoseconds
}

// Three envelopes, numbers 2 to 4, go out while nobody reads. With room for one, 2 and 3 are
// dropped and 4 stays.
TEST(Dispatcher, CapacityZeroKeepsOneEnvelopeForASlowSubscriber) {
    Dispatcher dispatcher(0);
    auto [snap, rx] = dispatcher.subscribe();
    dispatcher.hosts_changed("a");
    dispatcher.hosts_changed("b");
    dispatcher.hosts_changed("c");
    // The lag has to be taken by hand first, since drain() counts it as a failure. This call
    // reports the two lost envelopes without delivering one; the receiver then goes on with the
    // oldest envelope still kept.
    auto first = rx.try_receive();
    ASSERT_EQ(first.status, support::ReceiveStatus::lagged);
    EXPECT_EQ(first.missed, 2u);
    EXPECT_EQ(describe(drain(rx)), std::vector<std::string>{"4 hosts_changed {\"hash\":\"c\"}"});
}

// A client id is "client-" plus the number of the envelope announcing it. The host change uses up
// 2, so the two joins get 3 and 4.
TEST(Dispatcher, ClientIdsCarryTheSequenceOfTheirOwnJoin) {
    Dispatcher dispatcher(32);
    dispatcher.hosts_changed("x");  // sequence 2
    auto [snap, rx] = dispatcher.subscribe();

    const std::uint64_t before = epoch_millis();
    const std::string first = dispatcher.client_joined(json::Object{{"uid", 1000}});
    const std::string second = dispatcher.client_joined(nullptr);
    const std::uint64_t after = epoch_millis();
    EXPECT_EQ(first, "client-3");
    EXPECT_EQ(second, "client-4");

    std::vector<Envelope> got = drain(rx);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        auto* server = std::get_if<Event::OfServer>(&got[i].event.family);
        ASSERT_NE(server, nullptr);
        auto* joined = std::get_if<ServerEvent::ClientJoined>(&server->event.kind);
        ASSERT_NE(joined, nullptr);
        // Ties each id to the envelope that carries it, and not just to the expected literals
        // above.
        EXPECT_EQ(joined->client.client_id, "client-" + std::to_string(got[i].sequence));
        EXPECT_EQ(joined->client.info, ClientInfo{});
        // Must hold before as_u64() is called below, because connected_at is a general JSON value.
        ASSERT_TRUE(joined->client.connected_at.is_u64());
        EXPECT_GE(joined->client.connected_at.as_u64(), before);
        EXPECT_LE(joined->client.connected_at.as_u64(), after);
    }

    Snapshot now = dispatcher.snapshot();
    ASSERT_EQ(now.clients.size(), 2u);
    EXPECT_EQ(now.clients.at(first).principal, json::Value(json::Object{{"uid", 1000}}));
    // A null principal is kept as null; the client is listed all the same.
    EXPECT_TRUE(now.clients.at(second).principal.is_null());
    // Joining announces the client to nobody's session.
    for (const auto& [id, session] : now.sessions)
        EXPECT_EQ(session.revision, 0u);
}

// Follows the numbering through joins and departures: eight changes take 2 to 9, the first join
// 10, two changes 11 and 12, the second join 13, the departure 14 and the last join 15. A freed id
// is not handed out again.
TEST(Dispatcher, ClientIdsOrderByteWise) {
    Dispatcher dispatcher(32);
    for (int i = 0; i < 8; ++i)
        dispatcher.hosts_changed("x");  // sequence 9
    dispatcher.client_joined(nullptr);  // client-10
    dispatcher.hosts_changed("x");
    dispatcher.hosts_changed("x");
    dispatcher.client_joined(nullptr);  // client-13
    dispatcher.client_left("client-10");
    dispatcher.client_joined(nullptr);  // client-15
    Snapshot snap = dispatcher.snapshot();
    std::vector<std::string> ids;
    for (const auto& [id, client] : snap.clients)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"client-13", "client-15"}));
}

// The join took number 2 before the subscription, so the first departure is 3. Repeating it or
// naming an unknown client emits nothing and uses up no number, which is why the sequence still
// stands at 3 at the end.
TEST(Dispatcher, ClientLeftIsAnnouncedOnceAndOnlyForKnownClients) {
    Dispatcher dispatcher(32);
    const std::string id = dispatcher.client_joined(nullptr);
    auto [snap, rx] = dispatcher.subscribe();

    dispatcher.client_left(id);
    dispatcher.client_left(id);
    dispatcher.client_left("client-99");
    EXPECT_EQ(describe(drain(rx)),
              std::vector<std::string>{"3 client_left {\"client_id\":\"client-2\"}"});
    Snapshot after = dispatcher.snapshot();
    EXPECT_TRUE(after.clients.empty());
    EXPECT_EQ(after.sequence, 3u);
}

// No session is bound to h1, so the hash still goes out but the sessions compare equal to those
// from before.
TEST(Dispatcher, HostUpdatedForAnUnusedHostOnlyAnnouncesTheHash) {
    Dispatcher dispatcher(8);
    Snapshot before = dispatcher.snapshot();
    auto [snap, rx] = dispatcher.subscribe();
    dispatcher.host_updated(RemoteHost{"h1", "Box", "box.example", std::nullopt, 22}, "abc");
    EXPECT_EQ(describe(drain(rx)), std::vector<std::string>{"2 hosts_changed {\"hash\":\"abc\"}"});
    Snapshot after = dispatcher.snapshot();
    EXPECT_EQ(after.sessions, before.sessions);
}

// Sessions are matched by the id of the host: a and c are bound to h1 and take the edited values,
// b is bound to h2 and keeps its own, and default has no host and gets none. One envelope covers
// both replaced sessions.
TEST(Dispatcher, HostUpdatedReplacesTheHostOfEveryBoundSession) {
    Dispatcher dispatcher(16);
    const RemoteHost old_box{"h1", "Box", "box.example", std::nullopt, 22};
    const RemoteHost other{"h2", "Other", "other.example", "me", 2222};
    // Each creation uses one number, 2 to 4, so the host update below is announced as 5.
    for (auto [id, host] :
         {std::pair{"a", old_box}, std::pair{"b", other}, std::pair{"c", old_box}})
        ASSERT_TRUE(dispatcher.command(Command{Command::CreateSession{id, id, host}}).ok());
    const Snapshot before = dispatcher.snapshot();
    auto [snap, rx] = dispatcher.subscribe();

    // Keeps the id h1 and changes each other field, so a partial replacement would show up.
    const RemoteHost edited{"h1", "Build box", "build.example", "ci", 2200};
    dispatcher.host_updated(edited, "hash-2");
    EXPECT_EQ(describe(drain(rx)),
              std::vector<std::string>{"5 hosts_changed {\"hash\":\"hash-2\"}"});

    const Snapshot after = dispatcher.snapshot();
    EXPECT_EQ(after.sessions.at("a").remote, edited);
    EXPECT_EQ(after.sessions.at("c").remote, edited);
    EXPECT_EQ(after.sessions.at("b").remote, other);
    EXPECT_FALSE(after.sessions.at("default").remote);
    // Replacing a host leaves the view revision alone, in the bound sessions as in the others.
    for (const auto& [id, session] : after.sessions)
        EXPECT_EQ(session.revision, before.sessions.at(id).revision) << id;
}

// Adds a block and a client after the snapshot was taken and expects neither in it, nor a moved
// sequence. Readers can hold a snapshot for as long as they like.
TEST(Dispatcher, SnapshotIsACopyThatLaterChangesDoNotReach) {
    Dispatcher dispatcher(8);
    Snapshot before = dispatcher.snapshot();
    ASSERT_TRUE(
        dispatcher.add_block("default", "t1", std::nullopt, Axis::Horizontal, "Shell", std::nullopt)
            .ok());
    dispatcher.client_joined(nullptr);
    EXPECT_TRUE(before.sessions.at("default").blocks.empty());
    EXPECT_TRUE(before.clients.empty());
    EXPECT_EQ(before.sequence, 1u);
}

}  // namespace
}  // namespace events
