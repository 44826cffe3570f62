/*
 * Lets several threads change one Dispatcher at once and checks that two subscribers can rebuild
 * the result from their events. One follower starts at the beginning and one halfway, while
 * workers add blocks, send commands, report terminal activity, end processes and connect clients.
 * Each follower fills its own Seen until the end mark arrives. Once the workers are joined, the
 * test takes the final snapshot, sends the mark, joins the followers and compares what they saw
 * with that snapshot. A mark sent sooner would stop the followers before the last change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "events/command.h"
#include "events/dispatcher.h"

namespace events {
namespace {

// The blocks are t0 to t239. The counts of commands and reports are minimums, as both loops
// continue until the last block is added.
constexpr int kBlocks = 240;
constexpr int kCommands = 400;
constexpr int kReports = 400;
const char* const kEndMark = "end of test";

// The two workspaces that live through the whole test; a third, "tmp", comes
// and goes.
const std::vector<std::string> kStable = {"default", "work"};

std::string block_name(int n) {
    return "t" + std::to_string(n);
}

// What one subscriber saw, checked after every worker has finished.
struct Seen {
    Snapshot start;
    std::vector<std::uint64_t> sequences;
    // Gets an entry when the instance differs from the previous one, so a single entry means it
    // never changed.
    std::vector<std::string> instances;
    std::uint64_t lagged = 0;
    // Per stable workspace: revisions of its session_view_changed, in order.
    std::map<std::string, std::vector<std::uint64_t>> revisions;
    // Per stable workspace: blocks after replaying block_created / block_closed.
    std::map<std::string, std::set<std::string>> blocks;
};

// Runs in its own thread and is the sole writer of seen, which the test checks after joining that
// thread. It returns on the end mark, or when the receiver has neither an item nor a lag to
// report.
void follow(support::BroadcastReceiver<Envelope> rx, Seen& seen) {
    // Blocks that existed at subscription are not announced again, so the replay has to begin with
    // those in the snapshot.
    for (const std::string& id : kStable)
        for (const auto& [block, b] : seen.start.sessions.at(id).blocks)
            seen.blocks[id].insert(block);
    for (;;) {
        auto got = rx.receive();
        if (got.status == support::ReceiveStatus::lagged) {
            // A lag is counted and not taken as the end, so the follower goes on and the test can
            // fail on the total.
            seen.lagged += got.missed;
            continue;
        }
        if (!got.has_item()) return;
        const Envelope& e = *got.item;
        seen.sequences.push_back(e.sequence);
        if (seen.instances.empty() || seen.instances.back() != e.instance)
            seen.instances.push_back(e.instance);
        if (auto* server = std::get_if<Event::OfServer>(&e.event.family)) {
            auto* hosts = std::get_if<ServerEvent::HostsChanged>(&server->event.kind);
            // The mark is already in sequences here, which is why the test expects one number past
            // the final state.
            if (hosts && hosts->hash == kEndMark) return;
        }
        auto* of = std::get_if<Event::OfSession>(&e.event.family);
        if (!of || (of->session_id != "default" && of->session_id != "work")) continue;
        if (auto* v = std::get_if<SessionEvent::SessionViewChanged>(&of->event.kind))
            seen.revisions[of->session_id].push_back(v->revision);
        else if (auto* c = std::get_if<SessionEvent::BlockCreated>(&of->event.kind))
            seen.blocks[of->session_id].insert(c->block_id);
        else if (auto* x = std::get_if<SessionEvent::BlockClosed>(&of->event.kind))
            seen.blocks[of->session_id].erase(x->block_id);
    }
}

// The session is drawn independently of the blocks, so a command can name a pane of the other
// workspace and be refused. The caller counts the successful ones.
Command random_command(std::mt19937& rng, const std::string& block, const std::string& other) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string session = kStable[pick(2)];
    const std::string window = "w" + std::to_string(1 + pick(kBlocks));
    switch (pick(12)) {
        case 0:
            return Command{Command::Focus{session, block}};
        case 1:
            return Command{Command::Zoom{session, block, pick(2) == 0}};
        case 2:
            return Command{Command::Resize{session, window, {}, 0.3}};
        case 3:
            return Command{Command::Close{session, block}};
        case 4:
            return Command{Command::Swap{session, block, other}};
        case 5:
            return Command{Command::Float{session, block, std::nullopt}};
        case 6:
            return Command{Command::Dock{session, block, other, Axis::Vertical}};
        case 7:
            return Command{Command::Hide{session, block}};
        case 8:
            return Command{Command::Label{session, window, "tab"}};
        case 9:
            return Command{Command::Label{session, std::nullopt, "space"}};
        case 10:
            return Command{Command::CreateSession{"tmp", "Temporary", std::nullopt}};
        // Reached for 11. At that moment tmp may be missing, just as it may already exist when
        // case 10 creates it.
        default:
            return Command{Command::DestroySession{"tmp"}};
    }
}

// Three of the five draws are updates, with a state value from 0 to 4; the others clear or query.
status::Report random_report(std::mt19937& rng) {
    static const char* const ids[] = {"", "a", "a/b", "agent/x"};
    const std::string id = ids[rng() % 4];
    switch (rng() % 5) {
        case 0:
            return status::Report{status::Report::Clear{id}};
        case 1:
            return status::Report{status::Report::Query{}};
        default: {
            status::Record record;
            record.state = static_cast<status::State>(rng() % 5);
            return status::Report{status::Report::Update{id, record}};
        }
    }
}

TEST(DispatcherConcurrency, SubscribersFollowEveryChangeWithoutGaps) {
    Dispatcher d(1 << 16);  // roomy enough that no subscriber lags here
    // This has to come before the first subscribe, because follow looks up both stable workspaces
    // in the start snapshot.
    ASSERT_TRUE(d.command(Command{Command::CreateSession{"work", "Work", std::nullopt}}).ok());

    Seen early;
    Seen late;
    auto [start, rx_early] = d.subscribe();
    early.start = std::move(start);
    std::thread follower_early(follow, std::move(rx_early), std::ref(early));

    // Workers act on panes that exist by now; the late subscriber joins halfway.
    std::atomic<int> added{0};
    std::atomic<bool> late_joined{false};
    // Adding one keeps the modulus from being zero at the start and lets the draw reach one block
    // past the counted ones. With 10 added, the names run from t0 to t10, and t10 may not exist
    // yet.
    auto existing = [&](std::mt19937& rng) {
        return block_name(static_cast<int>(rng() % static_cast<unsigned>(added.load() + 1)));
    };
    // Waits for 120 blocks, subscribes, and sets late_joined once the start snapshot is in place.
    // The spawner pauses until then, so the other 120 blocks reach this follower as events.
    std::thread follower_late([&] {
        while (added.load() < kBlocks / 2)
            std::this_thread::yield();
        auto [snap, rx] = d.subscribe();
        late.start = std::move(snap);
        late_joined.store(true);
        follow(std::move(rx), late);
    });

    std::vector<std::thread> workers;
    workers.emplace_back([&] {  // spawning panes, as tabs and as splits
        std::mt19937 rng(1);
        std::map<std::string, std::vector<std::string>> mine;
        for (int i = 0; i < kBlocks; ++i) {
            // At this point added is exactly 120, which lets the late subscriber leave its own
            // wait, so the two waits cannot block each other.
            if (i == kBlocks / 2) {
                while (!late_joined.load())
                    std::this_thread::yield();
            }
            const std::string& session = kStable[i % 3 == 0 ? 1 : 0];
            std::vector<std::string>& own = mine[session];
            std::optional<std::string> target;
            if (!own.empty() && rng() % 2 == 0) target = own[rng() % own.size()];
            std::optional<std::string> parent;
            if (rng() % 4 == 0) parent = existing(rng);
            const std::string id = block_name(i);
            // A split may fail: its target can have been floated, hidden or closed.
            if (!d.add_block(session, id, target, Axis::Horizontal, "Shell", parent).ok()) {
                // A refused split does not use up the id, so the same id can be added again as a
                // new tab.
                EXPECT_TRUE(
                    d.add_block(session, id, std::nullopt, Axis::Horizontal, "Shell", parent).ok());
            }
            own.push_back(id);
            // Raised after the block is in place, because the other workers draw their block names
            // from this count.
            added.fetch_add(1);
        }
    });
    std::atomic<int> applied{0};
    workers.emplace_back([&] {  // layout commands
        std::mt19937 rng(2);
        // Continuing until the last block is added makes the commands overlap with the whole
        // spawning phase, whichever thread is faster.
        for (int i = 0; i < kCommands || added.load() < kBlocks; ++i) {
            if (d.command(random_command(rng, existing(rng), existing(rng))).ok())
                applied.fetch_add(1);
        }
    });
    workers.emplace_back([&] {  // a terminal's reader and watcher
        std::mt19937 rng(3);
        for (int i = 0; i < kReports || added.load() < kBlocks; ++i) {
            const std::string block = existing(rng);
            switch (rng() % 4) {
                case 0:
                    d.lifecycle(block, rng() % 2 ? "shell_prompt" : "reset");
                    break;
                case 1:
                    d.terminal_event(block, TerminalEvent{TerminalEvent::TitleChanged{
                                                "title " + std::to_string(i), std::nullopt}});
                    break;
                default:
                    d.report(block, random_report(rng));
            }
        }
    });
    workers.emplace_back([&] {  // terminals' waiters
        std::mt19937 rng(4);
        for (int i = 0; i < kBlocks / 4; ++i) {
            d.exited(existing(rng), rng() % 3 ? std::optional<std::int32_t>(i % 2) : std::nullopt);
            std::this_thread::yield();
        }
    });
    std::vector<std::string> stayed;
    workers.emplace_back([&] {  // connections coming and going
        for (int i = 0; i < 60; ++i) {
            std::string id = d.client_joined(json::Object{{"n", i}});
            // Keeps 20 of the 60 connections, for i of 0, 3, 6 and so on.
            if (i % 3 == 0)
                stayed.push_back(id);
            else
                d.client_left(id);
        }
    });
    workers.emplace_back([&] {  // snapshots taken meanwhile are consistent on their own
        for (int i = 0; i < 50; ++i) {
            const Snapshot s = d.snapshot();
            for (const auto& [id, session] : s.sessions)
                for (const Window& w : session.windows)
                    ASSERT_EQ(session.blocks.count(w.selected_block), 1u) << id;
        }
    });
    for (std::thread& t : workers)
        t.join();

    const Snapshot final_state = d.snapshot();
    d.hosts_changed(kEndMark);
    follower_early.join();
    follower_late.join();

    EXPECT_EQ(final_state.clients.size(), stayed.size());
    for (const std::string& id : stayed)
        EXPECT_EQ(final_state.clients.count(id), 1u) << id;

    for (Seen* seen : {&early, &late}) {
        SCOPED_TRACE(seen == &early ? "early subscriber" : "late subscriber");
        EXPECT_EQ(seen->lagged, 0u);
        EXPECT_EQ(seen->instances, std::vector<std::string>{final_state.instance});
        // Exactly start+1 … final, then the end mark.
        std::vector<std::uint64_t> expected;
        // With a start at 2 and a final state at 5 this expects 3, 4, 5 and 6, where 6 is the
        // mark.
        for (std::uint64_t s = seen->start.sequence + 1; s <= final_state.sequence + 1; ++s)
            expected.push_back(s);
        EXPECT_EQ(seen->sequences, expected);

        for (const std::string& id : kStable) {
            SCOPED_TRACE(id);
            const std::uint64_t from = seen->start.sessions.at(id).revision;
            const std::uint64_t to = final_state.sessions.at(id).revision;
            const std::vector<std::uint64_t>& revs = seen->revisions[id];
            // One raise per announcement, none skipped, the last one the final state's.
            for (std::size_t i = 0; i < revs.size(); ++i)
                EXPECT_EQ(revs[i], from + i + 1);
            EXPECT_EQ(revs.empty() ? from : revs.back(), to);

            std::set<std::string> blocks;
            for (const auto& [block, b] : final_state.sessions.at(id).blocks)
                blocks.insert(block);
            // A creation or closing that went missing or came out of order would leave the
            // replayed set different from the final one.
            EXPECT_EQ(seen->blocks[id], blocks);
        }
    }
    // The commands did take effect now and then, so they raced with the rest.
    EXPECT_GT(applied.load(), kCommands / 10);
    EXPECT_LT(early.start.sequence, late.start.sequence);
    EXPECT_GT(early.sequences.size(), static_cast<std::size_t>(kBlocks) * 3);
}

}  // namespace
}  // namespace events
