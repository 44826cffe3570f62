// A pane that floods, as its clients see it over the socket: one that reads
// as fast as it can gets every byte without a gap, and one that stops
// reading loses the oldest output, is told so, and does not hold the other
// back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/in_process_server.h"

namespace {

using namespace std::chrono_literals;
using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

// More than a mailbox holds, whatever the size of the reads.
constexpr std::uint64_t kFlood = 40ull << 20;

void shake_hands(Client& client) {
    auto reply = client.hello(2);
    ASSERT_TRUE(reply.ok()) << reply.message();
    ASSERT_EQ(*reply->find("type"), json::Value("hello_ok"));
}

// Bytes that Base64 text stands for.
std::uint64_t decoded_size(const std::string& data) {
    std::uint64_t n = data.size() / 4 * 3;
    if (data.ends_with("==")) return n - 2;
    if (data.ends_with("=")) return n - 1;
    return n;
}

struct Stream {
    std::uint64_t end = 0;
    std::uint64_t gaps = 0;
    std::uint64_t missed = 0;
};

// Reads output until the stream reaches `target`; every message must
// continue the stream where the last one ended, unless a gap came between.
void read_until(Client& client, Stream& stream, std::uint64_t target) {
    bool after_gap = false;
    while (stream.end < target) {
        auto frame = client.receive(120s);
        ASSERT_TRUE(frame.ok()) << frame.message() << " at " << stream.end;
        const json::Value& type = *frame->find("type");
        if (type == json::Value("output.gap")) {
            ++stream.gaps;
            stream.missed += frame->find("missed")->as_u64();
            after_gap = true;
            continue;
        }
        if (type != json::Value("output")) continue;
        const std::uint64_t end = frame->find("end")->as_u64();
        // An attach joins the pane's readers before it reads the replay, so
        // output the replay already held may come again; clients skip it.
        if (end <= stream.end) continue;
        const std::uint64_t bytes = decoded_size(frame->find("data")->as_string());
        if (!after_gap) {
            ASSERT_EQ(end - bytes, stream.end) << "output lost without a gap";
        }
        after_gap = false;
        stream.end = end;
    }
}

// A raw pane that prints "R", waits for one byte of input, then writes
// kFlood bytes; each client attaches before it starts. The pane's id.
std::string flood_pane(std::vector<Client*> clients, std::vector<Stream>& streams) {
    const std::string command = "stty raw -echo; printf R; head -c1 >/dev/null; exec head -c " +
                                std::to_string(kFlood) + " /dev/zero";
    Client& spawner = *clients.front();
    EXPECT_TRUE(spawner
                    .send(object({{"cols", 80u},
                                  {"command", json::Array{"sh", "-c", command}},
                                  {"id", 2u},
                                  {"rows", 24u},
                                  {"type", "spawn"}}))
                    .ok());
    auto spawned = spawner.receive_type("spawned", 30s);
    EXPECT_TRUE(spawned.ok()) << spawned.message();
    if (!spawned.ok()) return {};
    const std::string id = spawned->find("terminal")->as_string();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(
            clients[i]->send(object({{"id", 3u}, {"terminal", id}, {"type", "attach"}})).ok());
        auto attached = clients[i]->receive_type("attached", 30s);
        EXPECT_TRUE(attached.ok()) << attached.message();
        if (!attached.ok()) return {};
        streams[i].end = attached->find("end")->as_u64();
        // The "R": the pane is raw and waits.
        if (streams[i].end == 0) read_until(*clients[i], streams[i], 1);
    }
    return id;
}

json::Value go(const std::string& pane) {
    return object({{"data", "eA=="}, {"terminal", pane}, {"type", "input"}});
}

TEST(PanePacing, AClientThatReadsAsFastAsItCanGetsEveryByteWithoutAGap) {
    InProcessServer server;
    Client client = server.connect();
    shake_hands(client);
    std::vector<Stream> streams(1);
    const std::string pane = flood_pane({&client}, streams);
    ASSERT_FALSE(pane.empty());
    const std::uint64_t target = streams[0].end + kFlood;

    // Busy elsewhere for a moment as the flood starts, as an app may be:
    // the pane gets far ahead, then waits for it.
    ASSERT_TRUE(client.send(go(pane)).ok());
    std::this_thread::sleep_for(250ms);
    read_until(client, streams[0], target);
    EXPECT_EQ(streams[0].gaps, 0u);
    EXPECT_EQ(streams[0].end, target);
}

TEST(PanePacing, AStalledClientGetsAGapAndDoesNotHoldTheOtherBack) {
    InProcessServer server;
    Client fast = server.connect(), stalled = server.connect();
    shake_hands(fast);
    shake_hands(stalled);
    std::vector<Stream> streams(2);
    const std::string pane = flood_pane({&fast, &stalled}, streams);
    ASSERT_FALSE(pane.empty());
    const std::uint64_t target = streams[0].end + kFlood;

    // The whole flood reaches the reading client while the other reads
    // nothing at all.
    ASSERT_TRUE(fast.send(go(pane)).ok());
    read_until(fast, streams[0], target);
    EXPECT_EQ(streams[0].gaps, 0u);
    EXPECT_EQ(streams[0].end, target);

    // The stalled client then finds its loss reported, and the rest.
    read_until(stalled, streams[1], target);
    EXPECT_GE(streams[1].gaps, 1u);
    EXPECT_GT(streams[1].missed, 0u);
    EXPECT_EQ(streams[1].end, target);
}

}  // namespace
