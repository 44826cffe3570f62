// The terminal store on the client core against the real daemon: output of a
// real pane reaches its view, and sizes follow the ownership rules between
// two clients.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_link.h"
#include "app/core/panes/terminal_store.h"
#include "app/core/tests/store_fakes.h"
#include "app/core/tests/full_screen_drawing.h"
#include "app/tests/daemon_process.h"
#include "app/tests/poll_transport.h"

namespace app::e2e {
namespace {

using testing::HeadlessPane;
namespace fs = std::filesystem;

std::set<std::string> blocksOf(const EventSnapshot& s, bool runningOnly) {
    std::set<std::string> out;
    for (const auto& [sid, session] : s.sessions)
        for (const auto& [bid, block] : session.blocks)
            if (!runningOnly || block.running) out.insert(bid);
    return out;
}

// A client core with a terminal store on it, synced from every snapshot the
// way the workspace store syncs it.
struct StoreClient {
    PollTransport io;
    DaemonClientCore core;
    CoreDaemonLink link{core};
    std::map<std::string, std::shared_ptr<HeadlessPane>> panes;
    // The grid of the panes' views.
    Grid paneGrid{40, 10};
    TerminalStore store{link, [this](const std::string& id) {
                            auto pane =
                                std::make_shared<HeadlessPane>(paneGrid.cols, paneGrid.rows);
                            panes[id] = pane;
                            return pane;
                        }};
    int snapshots = 0;

    explicit StoreClient(const fs::path& socket) : io(daemonExe()), core(io, socket.string()) {
        io.attach(core);
        store.install(core.hooks());
        core.hooks().onSnapshot = [this](const EventSnapshot& s) {
            ++snapshots;
            store.sync(blocksOf(s, false), blocksOf(s, true));
        };
        core.hooks().onDisconnect = [this] { store.connectionLost(); };
        core.start();
    }
    bool live() { return io.pumpUntilLive(); }
    Result<Msg> call(JSONValue::Object body) { return io.call(std::move(body)); }
    void resize(const std::string& terminal, int cols, int rows) {
        Msg m;
        m.type = "resize";
        m.terminal = terminal;
        m.cols = cols;
        m.rows = rows;
        core.send(m);
    }
    void syncNow() {
        auto s = call({{"type", "events.snapshot"}});
        ASSERT_TRUE(s.ok() && s->snapshot) << s.message();
        store.sync(blocksOf(*s->snapshot, false), blocksOf(*s->snapshot, true));
    }
    std::string spawn(const std::string& script, int cols = 40, int rows = 10) {
        auto spawned = call({{"type", "layout.tab"},
                             {"session", "default"},
                             {"label", "Shell"},
                             {"cols", cols},
                             {"rows", rows},
                             {"command", JSONValue::Array{"/bin/sh", "-c", script}}});
        EXPECT_TRUE(spawned.ok()) << spawned.message();
        return spawned.ok() ? spawned->terminal.value_or("") : "";
    }
    // Frames this client wrote of one type, as "type cols rows".
    std::vector<std::string> written(const std::string& type) {
        std::vector<std::string> out;
        for (const std::string& frame : io.writtenFrames) {
            auto msg = Msg::decode(std::string_view(frame).substr(4));
            if (msg.ok() && msg->type == type)
                out.push_back(type + " " + std::to_string(msg->cols.value_or(0)) + "x" +
                              std::to_string(msg->rows.value_or(0)));
        }
        return out;
    }
};

// What the daemon holds of a terminal's output, from position 0.
std::string history(StoreClient& client, const std::string& terminal) {
    auto reply = client.call({{"type", "attach"}, {"terminal", terminal}, {"since", 0}});
    EXPECT_TRUE(reply.ok() && reply->data) << reply.message();
    return reply.ok() ? reply->data.value_or("") : "";
}

TEST(TerminalStoreEndToEnd, OutputReachesAViewMadeMidStreamAndAcrossAReconnect) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    StoreClient client(socket);
    ASSERT_TRUE(client.live());

    const std::string id = client.spawn(
        "i=0; while [ $i -lt 300 ]; do i=$((i+1)); printf 'line %d\\n' $i; sleep 0.005; done; "
        "printf 'done\\n'; sleep 30");
    ASSERT_FALSE(id.empty());
    client.syncNow();
    // Some output is held before the view exists.
    ASSERT_TRUE(client.io.pumpUntil([&] { return client.store.pendingOutput().contains(id); }));
    client.store.view(id);
    auto& pane = *client.panes.at(id);
    ASSERT_TRUE(client.io.pumpUntil([&] { return pane.fed.find("line 100\r\n") != std::string::npos; }));

    // The connection is lost mid-stream; the client reconnects to the same daemon.
    client.io.breakConnections();
    // Output the daemon produces meanwhile never reaches the new connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.io.pumpUntil([&] { return client.snapshots >= 2 && client.core.live(); }));
    ASSERT_TRUE(client.io.pumpUntil([&] {
        return pane.fed.find("done\r\n") != std::string::npos && !client.store.isAttaching(id);
    }));

    const std::string whole = history(client, id);
    EXPECT_EQ(pane.fed, whole);  // nothing missed, nothing repeated
    EXPECT_EQ(pane.screen(), HeadlessPane::screenOf(whole));
    EXPECT_EQ(client.store.replayed(id), whole.size());
}

TEST(TerminalStoreEndToEnd, ExitNoticeFollowsTheLastOutput) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    StoreClient client(socket);
    ASSERT_TRUE(client.live());
    std::optional<std::int64_t> code;
    bool exited = false;
    client.core.hooks().onEvent = [&](const EventEnvelope& e) {
        if (e.eventName() != "terminal.child_exited") return;
        const JSONValue::Object& p = *e.payload.object();
        exited = true;
        code = p.at("exit_code").intValue();
        client.store.exited(*e.blockID, code);
    };
    const std::string id = client.spawn("sleep 0.3; printf 'bye\\n'; exit 3");
    client.syncNow();
    client.store.view(id);
    ASSERT_TRUE(client.io.pumpUntil([&] { return exited && !client.store.isAttaching(id); }));
    auto& pane = *client.panes.at(id);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(pane.fed, "bye\r\n" + TerminalStore::exitNotice(3));
    EXPECT_FALSE(pane.terminal);

    // A view made later for the ended block shows the short notice.
    client.store.reset();
    client.syncNow();
    ASSERT_FALSE(client.store.runningBlocks().count(id));
    client.store.view(id);
    EXPECT_EQ(client.panes.at(id)->fed, std::string(TerminalStore::kExitedNotice));
}

TEST(TerminalStoreEndToEnd, SizesFollowOwnershipBetweenTwoClients) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    StoreClient a(socket);
    StoreClient b(socket);
    ASSERT_TRUE(a.live());
    ASSERT_TRUE(b.live());
    const std::string id = a.spawn("sleep 30", 80, 24);
    a.syncNow();
    b.syncNow();
    auto both = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            a.io.pumpUntil([] { return false; }, std::chrono::milliseconds(5));
            b.io.pumpUntil([] { return false; }, std::chrono::milliseconds(5));
        }
        return done();
    };

    // The first size: exactly two resizes, one row short and then the grid.
    a.store.view(id);
    auto& paneA = *a.panes.at(id);
    paneA.containerGrid = paneA.currentGrid = Grid{100, 30};
    std::exchange(paneA.onSized, nullptr)();
    EXPECT_EQ(a.written("resize"), (std::vector<std::string>{"resize 100x29", "resize 100x30"}));
    ASSERT_TRUE(both([&] {
        auto r = a.call({{"type", "attach"}, {"terminal", id}});
        return r.ok() && r->cols == 100 && r->rows == 30;
    }));
    EXPECT_FALSE(a.store.pinnedGrid(id));

    // Another client claims with its own size: this app pins to that grid.
    b.store.view(id);
    auto& paneB = *b.panes.at(id);
    paneB.containerGrid = Grid{120, 40};
    paneB.onFocus();
    // The size a pushed before may still reach b after its claim and pin it
    // for a moment; the claim's own broadcast, which follows, unpins it.
    ASSERT_TRUE(both([&] { return a.store.pinnedGrid(id) == Grid{120, 40} && !b.store.pinnedGrid(id); }));
    EXPECT_EQ(paneA.placed.back(), (Grid{120, 40}));
    // While pinned, this app's grid changes send nothing.
    const std::size_t resizes = a.written("resize").size();
    a.store.sizeChanged(paneA, 90, 20);
    EXPECT_EQ(a.written("resize").size(), resizes);

    // A click here claims it back: unpinned here, pinned there.
    paneA.onFocus();
    EXPECT_EQ(a.written("claim").back(), "claim 100x30");
    ASSERT_TRUE(both([&] { return b.store.pinnedGrid(id) == Grid{100, 30}; }));
    EXPECT_FALSE(a.store.pinnedGrid(id));
    ASSERT_TRUE(both([&] {
        auto r = b.call({{"type", "attach"}, {"terminal", id}});
        return r.ok() && r->cols == 100 && r->rows == 30;
    }));
}

// What the terminal library shows after it was fed the bytes at 80x51 and
// then went through the given row counts: screen, scrollback and cursor.
std::string libraryResize(const std::string& bytes, std::initializer_list<int> rows) {
    HeadlessPane reference(80, 51);
    reference.feed(bytes);
    for (int r : rows)
        reference.resize(80, r);
    return reference.screen();
}

TEST(TerminalStoreEndToEnd, APaneAttachedAtAnotherSizeShowsWhatTheLiveTerminalShows) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    const std::string drawing = test_drawings::drawingAt51Rows();
    const fs::path file = home.path() / "drawing";
    {
        std::ofstream out(file, std::ios::binary);
        out << drawing;
    }
    StoreClient owner(socket);
    ASSERT_TRUE(owner.live());
    const std::string id = owner.spawn("cat '" + file.string() + "'; exec sleep 60", 80, 51);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(owner.io.pumpUntil([&] { return history(owner, id) == drawing; }));
    auto rowsNow = [&](int rows) {
        return owner.io.pumpUntil([&] {
            auto r = owner.call({{"type", "attach"}, {"terminal", id}});
            return r.ok() && r->rows == rows;
        });
    };

    // One client's window becomes 22 rows high (a restart at twice the
    // scale); another attaches with a pane of that size.
    owner.resize(id, 80, 22);
    ASSERT_TRUE(rowsNow(22));
    const std::string at22 = libraryResize(drawing, {22});
    ASSERT_NE(at22.find("short30\n"), std::string::npos) << at22;
    StoreClient small(socket);
    small.paneGrid = Grid{80, 22};
    ASSERT_TRUE(small.live());
    small.syncNow();
    small.store.view(id);
    ASSERT_TRUE(small.io.pumpUntil([&] { return !small.store.isAttaching(id); }));
    EXPECT_EQ(small.panes.at(id)->screen(), at22);

    // Back at 51 rows: every row as the live terminal has it again.
    owner.resize(id, 80, 51);
    ASSERT_TRUE(rowsNow(51));
    StoreClient large(socket);
    large.paneGrid = Grid{80, 51};
    ASSERT_TRUE(large.live());
    large.syncNow();
    large.store.view(id);
    ASSERT_TRUE(large.io.pumpUntil([&] { return !large.store.isAttaching(id); }));
    EXPECT_EQ(large.panes.at(id)->screen(), libraryResize(drawing, {22, 51}));
}

}  // namespace
}  // namespace app::e2e
