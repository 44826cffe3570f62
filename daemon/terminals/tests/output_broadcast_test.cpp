// The terminal broadcast as its receivers see it: each falls behind only for
// the terminals it reads, a pane's reader waits for those that keep up but
// not for a stalled one, watchers of every terminal get each message once
// while they narrow to the ones they attach, a sender delivers in the place
// of a receiver waiting idle, and steady output allocates nothing.
#include "daemon/terminals/output_broadcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/allocation_counter.h"
#include "daemon/server/broadcast_routing.h"
#include "support/broadcast_async.h"
#include "support/json/value.h"

namespace {

using pty::Message;
using pty::OutputBroadcast;
using pty::Readers;
using support::ReceiveStatus;

struct Fixture {
    std::shared_ptr<pty::TextPool> pool = std::make_shared<pty::TextPool>();

    Message output(std::string_view terminal, std::string_view bytes, std::uint64_t end) {
        std::string storage = pool->take(bytes.size() + terminal.size());
        storage.append(bytes);
        storage.append(terminal);
        return Message::output(std::move(storage), bytes.size(), end, pool);
    }
    Message value(json::Object object) { return Message::from_value(json::Value(object), pool); }
};

// Everything the receiver holds now, as texts; a loss as "gap <n>".
std::vector<std::string> drain(support::BroadcastReceiver<Message>& rx) {
    std::vector<std::string> out;
    for (;;) {
        auto got = rx.try_receive();
        if (got.status == ReceiveStatus::lagged) {
            out.push_back("gap " + std::to_string(got.missed));
        } else if (got.status == ReceiveStatus::item) {
            out.push_back(got.item->text());
        } else {
            return out;
        }
    }
}

TEST(OutputBroadcast, AFloodingTerminalCostsTheReadersOfAnotherNothing) {
    Fixture f;
    OutputBroadcast broadcast(16);
    Readers loud, quiet;
    auto flood_reader = broadcast.subscribe();
    auto quiet_reader = broadcast.subscribe();
    broadcast.read(loud, flood_reader.mailbox);
    broadcast.read(quiet, quiet_reader.mailbox);
    broadcast.stop_watching_all(*flood_reader.mailbox);
    broadcast.stop_watching_all(*quiet_reader.mailbox);

    broadcast.send(&quiet, f.output("t2", "a", 1));
    for (std::uint64_t i = 1; i <= 1000; ++i)
        broadcast.send(&loud, f.output("t1", "y\n", 2 * i), i % 100 == 0);
    broadcast.send(&quiet, f.output("t2", "b", 2));

    EXPECT_EQ(
        drain(quiet_reader.receiver),
        (std::vector<std::string>{R"({"data":"YQ==","end":1,"terminal":"t2","type":"output"})",
                                  R"({"data":"Yg==","end":2,"terminal":"t2","type":"output"})"}));
    auto flooded = drain(flood_reader.receiver);
    ASSERT_EQ(flooded.size(), 17u);
    EXPECT_EQ(flooded[0], "gap 984");
    EXPECT_EQ(flooded[16], R"({"data":"eQo=","end":2000,"terminal":"t1","type":"output"})");
}

// Sends `count` outputs of "t1" as a pane's reader does: it makes room
// whenever a mailbox that keeps up is nearly full.
void pane_reader(Fixture& f, OutputBroadcast& broadcast, Readers& readers, std::uint64_t count) {
    for (std::uint64_t end = 1; end <= count; ++end) {
        if (broadcast.send(&readers, f.output("t1", "x", end), end % 5 == 0))
            (void)broadcast.make_room(readers);
    }
    broadcast.wake(readers);
}

// Takes messages until one ends at `last`; every loss is counted.
struct Taken {
    std::uint64_t items = 0, gaps = 0, missed = 0;
};
Taken take_until(support::BroadcastReceiver<Message>& rx, const std::string& last,
                 bool pausing = false) {
    Taken taken;
    for (;;) {
        auto got = rx.receive();
        if (got.status == ReceiveStatus::lagged) {
            ++taken.gaps;
            taken.missed += got.missed;
        } else if (got.status == ReceiveStatus::item) {
            ++taken.items;
            if (got.item->text() == last) return taken;
            // A client that keeps up, unevenly: now and then it is busy
            // while the pane's reader fills its mailbox.
            if (pausing && taken.items % 7 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (got.status == ReceiveStatus::closed) {
            return taken;
        }
    }
}

TEST(OutputBroadcast, AReaderThatKeepsUpLosesNothingHoweverFarThePaneIsAhead) {
    Fixture f;
    // Patience far beyond any pause of the receiver: it is never behind.
    OutputBroadcast broadcast(16, std::chrono::minutes(1));
    Readers readers;
    auto reader = broadcast.subscribe();
    broadcast.read(readers, reader.mailbox);
    broadcast.stop_watching_all(*reader.mailbox);

    constexpr std::uint64_t kCount = 500;
    std::thread pane([&] { pane_reader(f, broadcast, readers, kCount); });
    const Taken taken = take_until(
        reader.receiver, R"({"data":"eA==","end":500,"terminal":"t1","type":"output"})", true);
    pane.join();
    EXPECT_EQ(taken.gaps, 0u);
    EXPECT_EQ(taken.items, kCount);
}

TEST(OutputBroadcast, AStalledReaderLosesTheOldestAndHoldsTheOthersBackOnlyOnce) {
    Fixture f;
    // The patience is waited out once, for the stalled reader; a reader
    // that keeps up must never be left that long without the processor, on
    // a machine loaded with other tests under the sanitizers (300 ms was
    // not enough there).
    OutputBroadcast broadcast(16, std::chrono::seconds(3));
    Readers readers;
    auto fast = broadcast.subscribe();
    auto stalled = broadcast.subscribe();
    for (auto* reader : {&fast, &stalled}) {
        broadcast.read(readers, reader->mailbox);
        broadcast.stop_watching_all(*reader->mailbox);
    }

    constexpr std::uint64_t kCount = 500;
    const std::string last = R"({"data":"eA==","end":500,"terminal":"t1","type":"output"})";
    // The pane gets to its end while one reader takes nothing: it waited
    // for that one only until the patience ran out.
    std::thread pane([&] { pane_reader(f, broadcast, readers, kCount); });
    const Taken taken = take_until(fast.receiver, last);
    pane.join();
    EXPECT_EQ(taken.gaps, 0u);
    EXPECT_EQ(taken.items, kCount);

    // The stalled one finds the newest messages, after its loss.
    auto held = drain(stalled.receiver);
    ASSERT_EQ(held.size(), 17u);
    EXPECT_EQ(held[0], "gap 484");
    EXPECT_EQ(held[16], last);

    // Having caught up, it is waited for again.
    std::thread more([&] {
        for (std::uint64_t end = kCount + 1; end <= kCount + 100; ++end) {
            if (broadcast.send(&readers, f.output("t1", "x", end)))
                (void)broadcast.make_room(readers);
        }
    });
    const std::string after = R"({"data":"eA==","end":600,"terminal":"t1","type":"output"})";
    std::thread fast_reader([&] { EXPECT_EQ(take_until(fast.receiver, after).gaps, 0u); });
    const Taken again = take_until(stalled.receiver, after, true);
    more.join();
    fast_reader.join();
    EXPECT_EQ(again.gaps, 0u);
    EXPECT_EQ(again.items, 100u);
}

TEST(OutputBroadcast, AWatcherGetsEveryMessageOnceAndThenOnlyWhatItAttached) {
    Fixture f;
    OutputBroadcast broadcast;
    Readers attached, other;
    auto watcher = broadcast.subscribe();
    auto reader_of_other = broadcast.subscribe();
    broadcast.read(other, reader_of_other.mailbox);
    broadcast.stop_watching_all(*reader_of_other.mailbox);

    auto round = [&](std::uint64_t n) {
        broadcast.send(&attached, f.output("ta", "a", n));
        broadcast.send(&other, f.output("tb", "b", n));
        // Of a terminal that has left the table, and of none at all.
        broadcast.send(nullptr, f.value({{"code", 0u}, {"terminal", "tc"}, {"type", "exited"}}));
        broadcast.send(nullptr, f.value({{"appearance", n}, {"type", "appearance"}}));
    };
    const std::string a1 = R"({"data":"YQ==","end":1,"terminal":"ta","type":"output"})";
    const std::string b1 = R"({"data":"Yg==","end":1,"terminal":"tb","type":"output"})";
    const std::string gone = R"({"code":0,"terminal":"tc","type":"exited"})";
    auto look = [](int n) {
        return R"({"appearance":)" + std::to_string(n) + R"(,"type":"appearance"})";
    };

    round(1);
    EXPECT_EQ(drain(watcher.receiver), (std::vector<std::string>{a1, b1, gone, look(1)}));
    EXPECT_EQ(drain(reader_of_other.receiver), (std::vector<std::string>{b1, look(1)}));

    // Joining a terminal's readers while still watching: no message twice.
    broadcast.read(attached, watcher.mailbox);
    broadcast.read(attached, watcher.mailbox);
    round(2);
    const std::string a2 = R"({"data":"YQ==","end":2,"terminal":"ta","type":"output"})";
    const std::string b2 = R"({"data":"Yg==","end":2,"terminal":"tb","type":"output"})";
    EXPECT_EQ(drain(watcher.receiver), (std::vector<std::string>{a2, b2, gone, look(2)}));

    broadcast.stop_watching_all(*watcher.mailbox);
    round(3);
    const std::string a3 = R"({"data":"YQ==","end":3,"terminal":"ta","type":"output"})";
    EXPECT_EQ(drain(watcher.receiver), (std::vector<std::string>{a3, look(3)}));

    // Gone from the readers and from the broadcast: nothing more arrives.
    broadcast.unread(attached, *watcher.mailbox);
    broadcast.leave(*watcher.mailbox);
    round(4);
    EXPECT_TRUE(drain(watcher.receiver).empty());
}

TEST(OutputBroadcast, SizeMessagesCarryTheirOwnerAndBothForms) {
    Fixture f;
    const Message size = f.value({{"cols", 80u},
                                  {"owner", "client-3"},
                                  {"rows", 24u},
                                  {"terminal", "t1"},
                                  {"type", "size"}});
    EXPECT_EQ(size.kind(), pty::MessageKind::size);
    EXPECT_EQ(size.terminal(), "t1");
    EXPECT_EQ(size.owner(), std::optional<std::string_view>("client-3"));
    std::string forms;
    size.append_text(forms, false);
    forms += '\n';
    size.append_text(forms, true);
    EXPECT_EQ(
        forms,
        R"({"cols":80,"mine":false,"owner":"client-3","rows":24,"terminal":"t1","type":"size"})"
        "\n"
        R"({"cols":80,"mine":true,"owner":"client-3","rows":24,"terminal":"t1","type":"size"})");
    EXPECT_EQ(size.text(),
              R"({"cols":80,"owner":"client-3","rows":24,"terminal":"t1","type":"size"})");

    const Message unowned = f.value({{"cols", 80u},
                                     {"owner", json::Value()},
                                     {"rows", 24u},
                                     {"terminal", "t1"},
                                     {"type", "size"}});
    EXPECT_EQ(unowned.owner(), std::nullopt);
}

// A receiver that lets senders deliver in its place while `parked`: it takes
// what its mailbox holds, as a connection would write it to its client.
struct ParkedReceiver : pty::DirectDelivery {
    support::BroadcastReceiver<Message>* rx = nullptr;
    bool parked = false;
    // Whether a delivery leaves nothing for the receiver to finish.
    bool finishes = true;
    std::vector<std::string> delivered;

    bool deliver() override {
        if (!parked) return false;
        for (auto& text : drain(*rx))
            delivered.push_back(std::move(text));
        return finishes;
    }
};

TEST(OutputBroadcast, ASenderDeliversInTheWaitingReceiversPlaceOnlyWhenItMaySpareTheWakeUp) {
    struct Case {
        const char* what;
        bool parked, finishes;
        int quiet_before;  // messages sent quietly first
        bool waking;       // the last send wakes
        bool delivered, woken;
    };
    const Case cases[] = {
        {"parked: the sender writes, nobody wakes", true, true, 0, true, true, false},
        {"parked, more to finish: written and woken", true, false, 0, true, true, true},
        {"busy: the receiver is woken to take it", false, true, 0, true, false, true},
        {"a backlog beyond a few: left to the receiver", true, true,
         static_cast<int>(pty::kDirectBacklog), true, false, true},
        {"a quiet send: neither", true, true, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        OutputBroadcast broadcast;
        Readers readers;
        auto receiver = std::make_shared<ParkedReceiver>();
        auto sub = broadcast.subscribe(receiver);
        receiver->rx = &sub.receiver;
        receiver->parked = c.parked;
        receiver->finishes = c.finishes;
        broadcast.read(readers, sub.mailbox);
        broadcast.stop_watching_all(*sub.mailbox);

        asio::io_context io;
        bool woken = false;
        support::async_wait_any(asio::bind_executor(io, [&](std::error_code) { woken = true; }),
                                support::readiness(sub.receiver));
        std::uint64_t end = 0;
        for (int i = 0; i < c.quiet_before; ++i)
            broadcast.send(&readers, f.output("t1", "q", ++end), false);
        broadcast.send(&readers, f.output("t1", "k", ++end), c.waking);
        io.poll();

        const std::string last = f.output("t1", "k", end).text();
        const bool delivered = std::find(receiver->delivered.begin(), receiver->delivered.end(),
                                         last) != receiver->delivered.end();
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(woken, c.woken);
        // Whatever was not delivered is still there for the receiver, once.
        auto left = drain(sub.receiver);
        EXPECT_EQ(receiver->delivered.size() + left.size(), end);
    }
}

// Allocations are counted where no sanitizer replaces operator new.
#ifdef ORVANE_COUNTS_ALLOCATIONS
TEST(OutputBroadcast, SteadyOutputToTwoReceiversAllocatesNothing) {
    Fixture f;
    OutputBroadcast broadcast;
    Readers readers;
    auto first = broadcast.subscribe();
    auto second = broadcast.subscribe();
    for (auto* reader : {&first, &second}) {
        broadcast.read(readers, reader->mailbox);
        broadcast.stop_watching_all(*reader->mailbox);
    }
    const server::AttachedSet attached{"t1"};
    const std::string chunk(4000, 'x');
    std::string written;  // a connection's reused write buffer
    written.reserve(16 * 1024);
    std::uint64_t end = 0, delivered = 0;

    // Each receiver takes what it gets, routes it and writes its text, as a
    // connection does, keeping up with the sender some of the time.
    auto round = [&](int messages) {
        for (int i = 0; i < messages; ++i) {
            std::string storage = f.pool->take(chunk.size() + 2);
            storage.append(chunk);
            storage.append("t1");
            end += chunk.size();
            broadcast.send(&readers, Message::output(std::move(storage), chunk.size(), end, f.pool),
                           i % 7 == 0);
        }
        for (auto* reader : {&first, &second}) {
            for (;;) {
                auto got = reader->receiver.try_receive();
                if (got.status != ReceiveStatus::item) break;
                const auto forward =
                    server::route(server::MessageFacts::of(*got.item),
                                  server::ConnectionFacts{2, "client-1", attached});
                ASSERT_EQ(forward, server::Forward::as_sent);
                written.clear();
                got.item->append_text(written);
                ++delivered;
            }
        }
    };
    for (int i = 0; i < 200; ++i)
        round(1 + i % 50);
    const std::uint64_t before = bench::allocations();
    const std::uint64_t delivered_before = delivered;
    for (int i = 0; i < 400; ++i)
        round(1 + i % 50);
    EXPECT_EQ(bench::allocations() - before, 0u);
    EXPECT_EQ(delivered - delivered_before, 2u * 400u / 50u * (50u * 51u / 2u));
}
#endif

}  // namespace
