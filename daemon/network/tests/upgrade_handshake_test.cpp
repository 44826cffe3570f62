// The Upgrade head as extra listeners read it, and the answers they write.
#include "daemon/network/upgrade_handshake.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#include <optional>
#include <string>

#include "daemon/network/read_upgrade.h"

namespace {

using listener::UpgradeReader;
using State = UpgradeReader::State;

struct Read {
    State state;
    listener::Headers headers;
    std::size_t taken = 0;
};

Read read_whole(std::string_view bytes, bool then_end = true) {
    UpgradeReader reader;
    const std::size_t taken = reader.feed(bytes);
    if (then_end) reader.finish();
    return {reader.state(), reader.headers(), taken};
}

const char* name_of(State s) {
    switch (s) {
    case State::NeedMore: return "NeedMore";
    case State::Upgrade: return "Upgrade";
    case State::NotUpgrade: return "NotUpgrade";
    case State::Error: return "Error";
    }
    return "?";
}

const std::string kOwnClient =
    "GET /orvane HTTP/1.1\r\nHost: box.tail.ts.net:7297\r\nConnection: Upgrade\r\n"
    "Upgrade: orvane\r\n\r\n";

TEST(UpgradeHead, Table) {
    struct Case {
        std::string head;
        State state;
    };
    const Case cases[] = {
        {kOwnClient, State::Upgrade},
        // Any path, white space after the version, any case and padding in the header.
        {"GET /any/path?x=1 HTTP/1.1  \t\r\nUPGRADE :  OrVaNe \r\n\r\n", State::Upgrade},
        // No Connection header needed; LF alone ends lines.
        {"GET / HTTP/1.1\nupgrade: orvane\n\n", State::Upgrade},
        // A second upgrade header with the right value counts.
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nUpgrade: orvane\r\n\r\n", State::Upgrade},
        // A line without a colon is skipped.
        {"GET / HTTP/1.1\r\nnonsense\r\nUpgrade: orvane\r\n\r\n", State::Upgrade},
        {"GET / HTTP/1.0\r\nUpgrade: orvane\r\n\r\n", State::NotUpgrade},
        {"get / HTTP/1.1\r\nUpgrade: orvane\r\n\r\n", State::NotUpgrade},
        {"POST / HTTP/1.1\r\nUpgrade: orvane\r\n\r\n", State::NotUpgrade},
        {"GET orvane HTTP/1.1\r\nUpgrade: orvane\r\n\r\n", State::NotUpgrade},
        {"GET / HTTP/1.1\r\nUpgrade: orvane, websocket\r\n\r\n", State::NotUpgrade},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", State::NotUpgrade},
        {"GET / HTTP/1.1\r\nX-Upgrade: orvane\r\n\r\n", State::NotUpgrade},
        {"GET / HTTP/1.1\r\n\r\n", State::NotUpgrade},
        // Closed before the empty line; a line that is not UTF-8; nothing at all.
        {"GET / HTTP/1.1\r\nUpgrade: orvane\r\n", State::Error},
        {"GET / HTTP/1.1\r\nUpgrade: orv\xff\r\n\r\n", State::Error},
        {"", State::Error},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(name_of(read_whole(c.head).state), name_of(c.state)) << c.head;
    }
}

TEST(UpgradeHead, HeaderListKeepsOrderRepeatsAndTheSecondColon) {
    const auto got = read_whole(
        "GET / HTTP/1.1\r\nOrvane-Account:  alice \r\nX: a:b\r\nx: again\r\nUpgrade: orvane\r\n\r\n");
    EXPECT_EQ(got.state, State::Upgrade);
    EXPECT_EQ(got.headers, (listener::Headers{{"orvane-account", "alice"},
                                           {"x", "a:b"},
                                           {"x", "again"},
                                           {"upgrade", "orvane"}}));
}

// Every way of cutting the bytes gives the same outcome, the same headers and
// the same point where the head ends.
TEST(UpgradeHead, SplitPointInvariance) {
    const std::string frames = "\x00\x00\x00\x05hello";
    for (const std::string& bytes :
         {kOwnClient + frames, std::string("GET / HTTP/1.0\r\nA: b\r\n\r\nrest"),
          std::string("GET / HTTP/1.1\r\nUpgrade: orvane\r\n")}) {
        const Read whole = read_whole(bytes);
        for (std::size_t a = 0; a <= bytes.size(); ++a) {
            for (std::size_t b = a; b <= bytes.size(); b += 7) {
                UpgradeReader reader;
                std::size_t taken = reader.feed(std::string_view(bytes).substr(0, a));
                if (taken == a) taken += reader.feed(std::string_view(bytes).substr(a, b - a));
                if (taken == b) taken += reader.feed(std::string_view(bytes).substr(b));
                reader.finish();
                ASSERT_EQ(reader.state(), whole.state) << a << " " << b;
                ASSERT_EQ(reader.headers(), whole.headers) << a << " " << b;
                ASSERT_EQ(taken, whole.taken) << a << " " << b;
            }
        }
    }
}

std::string head_of_size(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nUpgrade: orvane\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    head += std::string(size - head.size() - end.size(), 'p');
    head += end;
    return head;
}

TEST(UpgradeHead, LimitCoversTheWholeHead) {
    const std::string at_limit = head_of_size(listener::kHeadLimit);
    ASSERT_EQ(at_limit.size(), 8192u);
    auto got = read_whole(at_limit + "after");
    EXPECT_EQ(got.state, State::Upgrade);
    EXPECT_EQ(got.taken, 8192u);

    const std::string over = head_of_size(listener::kHeadLimit + 1);
    // The limit falls on the CR of the empty line: that cut line does not end
    // the head (its LF would be left for the framed protocol), whether or not
    // more comes.
    got = read_whole(over, /*then_end=*/false);
    EXPECT_EQ(got.state, State::Error);
    EXPECT_EQ(got.taken, 8192u);
}

TEST(UpgradeHead, BytesAfterTheHeadStayBuffered) {
    asio::io_context io;
    asio::local::stream_protocol::socket client(io), server(io);
    asio::local::connect_pair(client, server);
    const std::string frame = std::string("\x00\x00\x00\x02{}", 6);
    // Head and first frame in one write, as a client sends them in one packet.
    asio::write(client, asio::buffer(kOwnClient + frame));
    std::optional<UpgradeReader> outcome;
    std::string buffered;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome = co_await listener::read_upgrade(server, buffered);
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state(), State::Upgrade);
    EXPECT_EQ(buffered, frame);

    // Already-buffered bytes are read first; a hang-up before the end is an error.
    asio::io_context io2;
    asio::local::stream_protocol::socket c2(io2), s2(io2);
    asio::local::connect_pair(c2, s2);
    asio::write(c2, asio::buffer(std::string("Upgrade: orvane\r\n")));
    c2.close();
    std::string pending = "GET / HTTP/1.1\r\n";
    asio::co_spawn(
        io2,
        [&]() -> asio::awaitable<void> { outcome = co_await listener::read_upgrade(s2, pending); },
        asio::detached);
    io2.run();
    EXPECT_EQ(outcome->state(), State::Error);
    EXPECT_EQ(pending, "");
}

TEST(UpgradeAnswers, ExactBytes) {
    EXPECT_EQ(listener::kSwitchingProtocols.size(), 74u);
    EXPECT_EQ(listener::kUpgradeRequired.size(), 88u);
    EXPECT_EQ(listener::forbidden("Tailscale cannot identify this caller"),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 38\r\n"
              "Connection: close\r\n\r\nTailscale cannot identify this caller\n");
}

}  // namespace
