// The app's output path under a steady stream: frames off the daemon socket
// through the client, the terminal store, the hand-over to the pane's feed
// thread and into the pane's terminal. Once the terminal's scrollback is full
// and its styles are interned, a message costs no heap allocation anywhere on
// that path.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/socket_pump.h"
#include "app/core/panes/pane_feed.h"
#include "app/core/panes/terminal_store.h"
#include "app/core/tests/store_fakes.h"
#include "bench/allocation_counter.h"
#include "support/base64.h"

namespace app {
namespace {

// Allocations are counted where no sanitizer replaces operator new.
#ifdef ORVANE_COUNTS_ALLOCATIONS

class QuietTransport : public ClientTransport {
  public:
    void open(ConnectionId id, const std::string&) override { opened = id; }
    void write(ConnectionId, const std::string& frame) override { last = frame; }
    void close(ConnectionId) override {}
    Result<void> launch() override { return {}; }
    void wakeAt(std::optional<ClientClock::time_point>) override {}
    ClientClock::time_point now() const override { return {}; }

    // The id of the last request written.
    std::int64_t lastID() const {
        const std::string_view text(last.data() + 4, last.size() - 4);
        const auto at = text.find("\"id\":") + 5;
        return std::stoll(std::string(text.substr(at)));
    }

    ConnectionId opened = 0;
    std::string last;
};

// A pane that hands its output to a feed thread, as the app's view does,
// which parses it into its terminal (the recording pane keeps every byte).
class TerminalPane : public testing::RecordingPane {
  public:
    TerminalPane() : terminal_(std::weak_ptr<tervix::TerminalDelegate>(), options()) {
        currentGrid = containerGrid = Grid{80, 24};
    }
    void feed(std::string_view bytes) override { feed_.push(PaneFeed::Kind::output, bytes); }
    bool backlogged() const override { return feed_.backlogged(); }
    void waitFed() const { feed_.waitDrained(); }
    // Written on the feed thread; read after waitFed().
    std::size_t fedBytes = 0;

  private:
    static tervix::TerminalOptions options() {
        tervix::TerminalOptions o;
        o.cols = 80;
        o.rows = 24;
        o.scrollback = 1000;
        return o;
    }
    tervix::Terminal terminal_;
    // Declared last: its thread is joined before the terminal goes.
    PaneFeed feed_{[this](PaneFeed::Kind, std::string_view bytes) {
        terminal_.feedWithLock({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        fedBytes += bytes.size();
    }};
};

// Output frames as the daemon writes them, about 8 KiB each: log lines,
// some in colour.
std::string outputFrames(int count, std::uint64_t& end) {
    std::string frames;
    for (int n = 0; n < count; ++n) {
        std::string bytes;
        for (int line = 0; bytes.size() < 8000; ++line)
            bytes += (line % 3 ? "" : "\x1b[38;5;" + std::to_string(line % 256) + "m") + "worker " +
                     std::to_string(line % 17) + " finished task " + std::to_string(n * 1000 + line) +
                     "\x1b[m\r\n";
        end += bytes.size();
        std::string payload = "{\"data\":\"" + base64::encode(bytes) + "\",\"end\":" + std::to_string(end) +
                              ",\"terminal\":\"t1\",\"type\":\"output\"}";
        frames += FrameDecoder::frame(payload);
    }
    return frames;
}

// Connects the client and has the store view terminal t1, attached.
void connectAndView(DaemonClientCore& client, QuietTransport& io, TerminalStore& store,
                    testing::FakeDaemonLink& daemon) {
    client.start();
    client.connected(io.opened);
    client.received(io.opened, FrameDecoder::frame(R"({"id":)" + std::to_string(io.lastID()) +
                                                   R"(,"type":"hello_ok","protocol":2,"stale":false})"));
    client.received(io.opened,
                    FrameDecoder::frame(R"({"id":)" + std::to_string(io.lastID()) +
                                        R"(,"type":"events.subscribed","subscription":"app","snapshot":)"
                                        R"({"protocol":2,"instance":"I","sequence":1,"sessions":{}}})"));
    ASSERT_TRUE(client.live());
    store.sync({"t1"}, {"t1"});
    store.view("t1");
    ASSERT_EQ(daemon.requests.size(), 1u);
    daemon.answer(testing::attachedReply("", 0));
}

TEST(ClientOutputPathAllocations, SteadyOutputFromTheSocketToThePaneAllocatesNothing) {
    QuietTransport io;
    DaemonClientCore client(io, "/run/test/daemon.sock");
    testing::FakeDaemonLink daemon;
    auto pane = std::make_shared<TerminalPane>();
    TerminalStore store(daemon, [&](const std::string&) { return pane; });
    store.install(client.hooks());

    connectAndView(client, io, store, daemon);

    std::uint64_t end = 0;
    const std::string warmUp = outputFrames(300, end);
    const std::uint64_t warmEnd = end;
    const std::string measured = outputFrames(300, end);
    // Reads of a socket come in all sizes: whole frames, and frames cut
    // anywhere. While the client has paused reading for the pane's backlog
    // the socket is not read, until the pane caught up and the client goes
    // on (as its drained report would make it).
    auto deliver = [&](const std::string& bytes) {
        for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
            if (client.readingPaused()) {
                pane->waitFed();
                client.resumeReading();
            }
            const std::size_t size = std::min<std::size_t>(n % 3 == 0 ? 65536 : 3001 + n % 977, bytes.size() - at);
            client.received(io.opened, std::string_view(bytes).substr(at, size));
            at += size;
        }
    };
    deliver(warmUp);
    pane->waitFed();
    const std::size_t fedBefore = pane->fedBytes;
    // Both threads' allocations: the client's and the feed thread's.
    const std::uint64_t before = bench::allocations();
    deliver(measured);
    pane->waitFed();
    const std::uint64_t allocated = bench::allocations() - before;
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(pane->fedBytes - fedBefore, end - warmEnd);  // every measured byte reached the pane
    EXPECT_EQ(store.replayed("t1"), end);
}

// The same path from the socket itself: a reader thread takes the frames off
// a socket (SocketPump, as the app's transport does) while the client takes
// what has accumulated, pausing and resuming for the pane's backlog.
class PumpTransport : public QuietTransport {
  public:
    void pauseReading(ConnectionId, bool paused) override {
        if (pump != nullptr) pump->pause(paused);
    }
    SocketPump* pump = nullptr;
};

TEST(ClientOutputPathAllocations, SteadyOutputReadOffTheSocketByTheReaderThreadAllocatesNothing) {
    PumpTransport io;
    DaemonClientCore client(io, "/run/test/daemon.sock");
    testing::FakeDaemonLink daemon;
    auto pane = std::make_shared<TerminalPane>();
    TerminalStore store(daemon, [&](const std::string&) { return pane; });
    store.install(client.hooks());
    connectAndView(client, io, store, daemon);

    std::uint64_t end = 0;
    const std::string warmUp = outputFrames(300, end);
    const std::uint64_t warmEnd = end;
    const std::string measured = outputFrames(300, end);
    const std::string wire = warmUp + measured;

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // A small buffer, so that it fills and the reader waits for room.
    SocketPump pump(ends[0], 256 * 1024);
    io.pump = &pump;
    std::thread daemonWrites([&] {
        for (std::string_view rest = wire; !rest.empty();) {
            const ssize_t n = ::write(ends[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    });

    // The owner's turns: wait for the pump, take, hand over in slices as
    // the transport does, wait for the pane while the client is paused.
    std::size_t delivered = 0;
    std::uint64_t before = 0;
    bool counting = false;
    while (delivered < wire.size()) {
        if (!counting && delivered >= warmUp.size()) {
            pane->waitFed();
            before = bench::allocations();
            counting = true;
        }
        pollfd ready{pump.readyFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 60000), 1) << delivered << " of " << wire.size();
        std::string_view taken = pump.take().bytes;
        while (!taken.empty()) {
            if (client.readingPaused()) {
                pane->waitFed();
                client.resumeReading();
            }
            const std::string_view slice = taken.substr(0, 65536);
            taken.remove_prefix(slice.size());
            client.received(io.opened, slice);
            delivered += slice.size();
        }
    }
    pane->waitFed();
    const std::uint64_t allocated = bench::allocations() - before;
    daemonWrites.join();
    EXPECT_EQ(allocated, 0u);
    EXPECT_GE(pane->fedBytes, end - warmEnd);
    EXPECT_EQ(store.replayed("t1"), end);
}

#endif

}  // namespace
}  // namespace app
