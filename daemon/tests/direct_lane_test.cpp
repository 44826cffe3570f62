// Echoes that a pane's reader writes straight onto an idle connection's
// socket, among the frames the connection writes itself: every frame
// arrives whole, each stream in order, nothing twice or lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "daemon/tests/in_process_server.h"
#include "support/base64.h"

namespace {

using namespace std::chrono_literals;
using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

TEST(DirectLane, EchoesAndTheConnectionsOwnFramesArriveWholeAndInOrder) {
    InProcessServer server;
    Client client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    // Spawned raw, so the client reads it; a silent raw terminal, so each
    // key comes back once, from cat.
    ASSERT_TRUE(client
                    .send(object({{"cols", 80u},
                                  {"command", json::Array{"sh", "-c",
                                                          "stty raw -echo; printf R; exec cat"}},
                                  {"id", 2u},
                                  {"raw", true},
                                  {"rows", 24u},
                                  {"type", "spawn"}}))
                    .ok());
    auto spawned = client.receive_type("spawned", 30s);
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string pane = spawned->find("terminal")->as_string();

    // Messages of no terminal reach every connection through its mailbox,
    // written by the connection itself, while keys are echoed.
    constexpr std::uint64_t kLooks = 3000;
    std::thread looks([&] {
        for (std::uint64_t n = 1; n <= kLooks; ++n) {
            server.terminals()->emit(object({{"appearance", n}, {"type", "appearance"}}));
            if (n % 16 == 0) std::this_thread::sleep_for(1ms);
        }
    });

    std::string output;
    std::uint64_t end = 0, last_look = 0;
    auto take = [&](const json::Value& frame) {
        const json::Value& type = *frame.find("type");
        if (type == json::Value("appearance")) {
            const std::uint64_t n = frame.find("appearance")->as_u64();
            EXPECT_EQ(n, last_look + 1);
            last_look = n;
        } else if (type == json::Value("output")) {
            const std::string data = base64::decode(frame.find("data")->as_string()).value();
            const std::uint64_t new_end = frame.find("end")->as_u64();
            EXPECT_EQ(new_end - data.size(), end) << "output lost or repeated";
            end = new_end;
            output += data;
        }
    };
    // The "R": the terminal is raw and silent before the first key.
    std::string typed = "R";
    while (output.empty()) {
        auto frame = client.receive(30s);
        ASSERT_TRUE(frame.ok()) << frame.message();
        take(*frame);
    }
    for (int i = 0; i < 400; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        typed += key;
        ASSERT_TRUE(
            client.send(object({{"data", base64::encode(std::string_view(&key, 1))},
                                {"terminal", pane},
                                {"type", "input"}}))
                .ok());
        while (output.size() < typed.size()) {
            auto frame = client.receive(30s);
            ASSERT_TRUE(frame.ok()) << frame.message() << " after " << i << " keys";
            take(*frame);
        }
    }
    looks.join();
    while (last_look < kLooks) {
        auto frame = client.receive(30s);
        ASSERT_TRUE(frame.ok()) << frame.message() << " after look " << last_look;
        take(*frame);
    }
    EXPECT_EQ(output, typed);
}

}  // namespace
