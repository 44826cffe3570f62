// OSC strings at the terminal: how a collected string is split into code and
// data and routed (registered handlers, the built-in table, observers), and
// DCS handler selection through the host's factory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tervix/core/commands/tests/osc_test_host.h"
#include "tervix/core/threads/thread_tag.h"

namespace tervix {
namespace {

using testing_support::OscHost;
using testing_support::sized;
using Lines = std::vector<std::string>;

// Feeds OSC and DCS strings to a terminal with a recording host and checks who receives them.
// Registered handlers and the host's title calls take effect within feed, so the tests read their
// results straight afterwards. Observers are called later on a delivery thread, so their events
// are gathered in a locked sink and waited for. The later tests use gates on that thread to fix
// the order between publishing, delivering and cancelling.
const std::string OSC = "\x1b]";

// Collects observed events; waits for them without a time limit that could
// make the test flaky, only a generous guard against hanging forever.
struct EventSink {
    // Guards both vectors, which the delivery thread fills while the test thread waits.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TerminalOscEvent> events;
    std::vector<std::string> threads;

    // The returned function captures this, so the sink has to outlive the observation made with
    // it. The tests declare the sink first, so that the observation is destroyed, and thereby
    // cancelled, before it.
    TerminalOscObserver observer() {
        return [this](const TerminalOscEvent& e) {
            std::lock_guard guard(mutex);
            events.push_back(e);
            threads.emplace_back(currentThreadTag());
            arrived.notify_all();
        };
    }
    // Returns a copy of everything received so far, which can be more than count, or fewer once
    // the 30 seconds have passed; callers therefore check the size. A count of 0 returns at once
    // with the present contents.
    std::vector<TerminalOscEvent> waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= count; });
        return events;
    }
};

std::string payloadText(const TerminalOscEvent& e) {
    return {e.payload.begin(), e.payload.end()};
}

// Registers a handler for each code and records what reaches it.
Lines routed(const std::string& input) {
    OscHost h;
    Lines seen;
    for (const std::int64_t code :
         {std::int64_t{0}, std::int64_t{104}, std::int64_t{7501}, std::int64_t{4294967298LL}}) {
        h.t().registerOscHandler(code, [&seen, code](std::span<const std::uint8_t> data) {
            seen.push_back(std::to_string(code) + ":" + std::string(data.begin(), data.end()));
        });
    }
    h.feed(input);
    return seen;
}

TEST(StringCollectionTest, CodeAndDataAreSplitAtTheFirstSemicolon) {
    struct Case {
        const char* name;
        std::string input;
        Lines expected;
    };
    // The two oversized codes sit just past a power of two: 4294967298 cut to 32 bits would be 2,
    // and 18446744073709551616 cut to 64 bits would be 0, which has a handler and would show up as
    // "0:x". Code 7501 is matched more strictly than the others: it needs its semicolon, takes no
    // leading zero, and does not count when the digits only come together after the newline is
    // dropped.
    const std::vector<Case> cases = {
        {"data keeps later semicolons", OSC + "0;a;b\x07", {"0:a;b"}},
        {"no semicolon: empty data", OSC + "104\x07", {"104:"}},
        {"leading zeros", OSC + "0000;x\x07", {"0:x"}},
        {"code beyond 32 bits", OSC + "4294967298;x\x07", {"4294967298:x"}},
        {"code beyond 64 bits is dropped", OSC + "18446744073709551616;x\x07", {}},
        {"empty code", OSC + ";x\x07", {}},
        {"code not a number", OSC + "abc\x07", {}},
        {"signed code", OSC + "+0;x\x07", {}},
        {"report", OSC + "7501;state=idle\x1b\\", {"7501:state=idle"}},
        {"report without its semicolon", OSC + "7501\x07", {}},
        {"report with a leading zero", OSC + "07501;x\x07", {}},
        {"report prefix made by a dropped byte", OSC + "750\n1;x\x1b\\", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routed(c.input), c.expected) << c.name;
}

TEST(StringCollectionTest, TitlesAreTheSameWhateverTheTerminatorOrTheChunking) {
    // U+271C is E2 9C 9C: its last bytes look like 8-bit ST.
    const std::string title = "build \xe2\x9c\x9c ok";
    for (const std::string& end :
         {std::string("\x07"), std::string("\x1b\\"), std::string("\x9c")}) {
        // The trailing text shows that the terminator was consumed whole and that nothing of the
        // string reached the screen.
        const std::string input = OSC + "2;" + title + end + "after";
        // Tries each split point, both ends included, so one of the feeds may be empty and a cut
        // can fall inside the three-byte character or between ESC and the backslash.
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            OscHost h;
            // Empties the record, so that the later comparison sees only calls caused by the feed.
            h.takeCalls();
            h.feed(input.substr(0, cut)).feed(input.substr(cut));
            ASSERT_EQ(h.t().terminalTitle(), title) << "cut " << cut;
            ASSERT_EQ(h.takeCalls(), (Lines{"title " + title})) << "cut " << cut;
            ASSERT_EQ(h.t().rowText(0), "after") << "cut " << cut;
        }
    }
}

TEST(StringCollectionTest, TitleOscs) {
    OscHost h;
    h.takeCalls();
    h.feed(OSC + "0;zero\x07" + OSC + "1;icon\x07" + OSC + "2;two\x07" + OSC + "2;two\x07");
    EXPECT_EQ(h.takeCalls(), (Lines{"title zero", "icon icon", "title two", "title two"}))
        << "told even when unchanged";
    EXPECT_EQ(h.t().iconTitle(), "icon");

    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and no continuation byte.
    h.feed(OSC + "2;bad \xc3\x28 utf8\x07");
    EXPECT_EQ(h.t().terminalTitle(), "");
    EXPECT_EQ(h.takeCalls(), (Lines{"title "})) << "invalid UTF-8: empty title, host still told";

    h.feed(OSC + "2;one\ntwo\x07");
    EXPECT_EQ(h.t().terminalTitle(), "onetwo") << "C0 bytes are dropped from ordinary strings";

    h.feed(OSC + "2;" + std::string(100, 'x') + "\x07");
    EXPECT_EQ(h.t().terminalTitle().size(), 100u);
    h.feed(
        "\x1b"
        "c");
    EXPECT_EQ(h.t().terminalTitle().size(), 100u) << "a full reset keeps titles";
}

TEST(StringCollectionTest, OverLimitStringsAreNeitherHandledNorPublished) {
    TerminalOptions options = sized(80, 24);
    // The limit covers the code and its semicolon too: "2;" and 14 letters make exactly 16 bytes,
    // and 15 letters make 17.
    options.maximumOscBytes = 16;
    OscHost h(options);
    EventSink sink;
    auto observation = h.t().observeOscEvents(sink.observer());
    h.takeCalls();
    h.feed(OSC + "2;" + std::string(14, 'a') + "\x07");  // exactly 16 bytes
    h.feed(OSC + "2;" + std::string(15, 'b') + "\x9c" + "swallowed\x07tail");
    EXPECT_EQ(h.takeCalls(), (Lines{"title " + std::string(14, 'a')}))
        << "over the limit 0x9C is no end: the string runs on to BEL";
    EXPECT_EQ(h.t().rowText(0), "tail");
    const auto events = sink.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 2);
}

TEST(StringCollectionTest, RegisteredHandlersReplaceBuiltInsButObserversHearEverything) {
    OscHost h;
    EventSink sink;
    auto observation = h.t().observeOscEvents(sink.observer());
    std::vector<std::string> handled;
    h.t().registerOscHandler(2, [&](std::span<const std::uint8_t> data) {
        handled.emplace_back(data.begin(), data.end());
    });
    h.takeCalls();
    // The text and the cursor move between the strings give the events different cursor positions,
    // which shows that the position is taken when the string is handled and not when the event is
    // delivered.
    h.feed("ab" + OSC + "2;mine\x07" + "\x1b[3;5H" + OSC + "31337;whatever\x07" + OSC +
           "0;built-in\x07");
    EXPECT_EQ(handled, (Lines{"mine"}));
    EXPECT_EQ(h.takeCalls(), (Lines{"title built-in"}));

    const auto events = sink.waitFor(3);
    ASSERT_EQ(events.size(), 3u);
    // The last member is the cursor as column, row: after "ab" it is {2, 0}, and ESC [3;5H, which
    // names the row first, becomes {4, 2}.
    EXPECT_EQ(events[0], (TerminalOscEvent{2, {'m', 'i', 'n', 'e'}, {2, 0}}));
    EXPECT_EQ(events[1].code, 31337) << "codes nothing handles are published too";
    EXPECT_EQ(payloadText(events[1]), "whatever");
    EXPECT_EQ(events[1].cursor, (Position{4, 2}));
    EXPECT_EQ(events[2].code, 0);
    // Reading threads without the mutex relies on all three deliveries having been waited for and
    // nothing else having been fed.
    for (const std::string& thread : sink.threads)
        EXPECT_EQ(thread, TerminalOscEventDispatcher::kDeliveryQueueLabel);

    h.t().registerOscHandler(2, nullptr);
    h.feed(OSC + "2;back\x07");
    EXPECT_EQ(h.t().terminalTitle(), "back") << "removing the handler restores the built-in";
}

TEST(StringCollectionTest, ObserversHearEventsInOrderUntilCancelled) {
    OscHost h;
    // Registered first, so that while closed it holds every delivery.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = true;
    // Blocks the delivery thread itself while open is false, so the observers registered after it
    // wait as well.
    auto gate = h.t().observeOscEvents([&](const TerminalOscEvent&) {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
    });
    EventSink first;
    EventSink second;
    auto a = h.t().observeOscEvents(first.observer());
    auto b = h.t().observeOscEvents(second.observer());
    for (int i = 0; i < 200; ++i)
        h.feed(OSC + "9999;" + std::to_string(i) + "\x07");
    const auto events = first.waitFor(200);
    ASSERT_EQ(events.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(payloadText(events[static_cast<std::size_t>(i)]), std::to_string(i));
    EXPECT_EQ(second.waitFor(200).size(), 200u);

    // Cancelled before its delivery runs: the observer hears nothing more,
    // even of what was already published.
    {
        // The gate must close before the feed; otherwise the event could reach the second observer
        // before it is cancelled.
        std::lock_guard guard(gateMutex);
        open = false;
    }
    h.feed(OSC + "9999;late\x07");
    b.cancel();
    b.cancel();  // twice does nothing
    {
        std::lock_guard guard(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    EXPECT_EQ(first.waitFor(201).size(), 201u);
    EXPECT_EQ(second.waitFor(0).size(), 200u);

    // Dropping an observation cancels it; one made after an OSC does not hear it.
    { auto dropped = std::move(a); }
    // Observed only after "before" was fed, so that event must not arrive even if its delivery is
    // still pending.
    EventSink third;
    h.feed(OSC + "9999;before\x07");
    auto c = h.t().observeOscEvents(third.observer());
    h.feed(OSC + "9999;after\x07");
    const auto late = third.waitFor(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(payloadText(late[0]), "after");
    EXPECT_EQ(first.waitFor(0).size(), 201u);
}

// Once cancel() returns, the observer is not running and never runs again,
// so what it captured may go; an observer may cancel itself.
TEST(StringCollectionTest, CancellingWaitsForTheDeliveryUnderWay) {
    OscHost h;
    std::mutex mutex;
    std::condition_variable changed;
    // entered and open are guarded by mutex; left is atomic because the cancelling thread reads it
    // without that lock.
    bool entered = false;
    bool open = false;
    std::atomic<bool> left{false};
    auto observation = h.t().observeOscEvents([&](const TerminalOscEvent&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        left = true;
    });
    h.feed(OSC + "9999;x\x07");
    {
        std::unique_lock lock(mutex);
        // The observer has to be inside its call before the cancellation starts, or there would be
        // no delivery to wait for.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    std::atomic<bool> cancelStarted{false};
    bool leftWhenCancelReturned = false;
    std::thread canceller([&] {
        cancelStarted = true;
        observation.cancel();
        // Taken right after cancel() returns, while the gate opens only after the pause below: a
        // cancel() that did not wait would record false. The plain bool is read after join().
        leftWhenCancelReturned = left;
    });
    while (!cancelStarted) std::this_thread::yield();
    // Gives a cancellation that does not wait the time to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(mutex);
        open = true;
    }
    changed.notify_all();
    canceller.join();
    EXPECT_TRUE(leftWhenCancelReturned);

    // Declared before the observer is made, so that the lambda can capture it and cancel it from
    // inside its own call. There cancel() cannot wait for the running delivery without blocking
    // forever.
    TerminalOscObservation self;
    std::atomic<int> heard{0};
    self = h.t().observeOscEvents([&](const TerminalOscEvent&) {
        ++heard;
        self.cancel();
    });
    EventSink after;
    // Registered after the observer that cancels itself, so once this sink has both events, the
    // other one's turn has passed and heard is final.
    auto afterObservation = h.t().observeOscEvents(after.observer());
    h.feed(OSC + "9999;one\x07" + OSC + "9999;two\x07");
    EXPECT_EQ(after.waitFor(2).size(), 2u);
    EXPECT_EQ(heard, 1) << "an observer that cancels itself hears nothing more";
}

TEST(StringCollectionTest, PublishedEventsOutliveTheTerminal) {
    // The sink and the observation stand outside the block, so both are still there when the
    // terminal is destroyed with deliveries possibly pending.
    EventSink sink;
    TerminalOscObservation observation;
    {
        OscHost h;
        observation = h.t().observeOscEvents(sink.observer());
        for (int i = 0; i < 50; ++i)
            h.feed(OSC + "9999;x\x07");
    }
    EXPECT_EQ(sink.events.size(), 50u) << "delivered before the terminal was gone";
    observation.cancel();  // after the dispatcher: nothing happens
}

TEST(StringCollectionTest, UnknownCodesAreReportedWhenNotSilent) {
    OscHost h;
    h.t().setSilentLog(false);
    ::testing::internal::CaptureStdout();
    // Codes 9 and 110 are logged like the unknown 31337 when they arrive with this content.
    h.feed(OSC + "31337;x\x07" + OSC + "9;nonsense\x07" + OSC + "110\x07");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Info: Tervix: Unknown OSC code: 31337\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Info: Tervix: Unknown OSC code: 9\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Info: Tervix: Unknown OSC code: 110\n"), std::string::npos) << out;
}

// Writes hook, data and unhook into one string owned by the test, which outlives the handler. Data
// is appended without a separator, so the log does not depend on how many put() calls deliver it.
class NamingDcsHandler : public DcsHandler {
  public:
    explicit NamingDcsHandler(std::string& log) : log_(log) {}
    void hook(SequenceId id, const CsiParameters& p) override {
        log_ += "hook " + std::string(1, static_cast<char>(finalByte(id))) + " " +
                std::to_string(p[0]) + ";";
    }
    void put(std::span<const std::uint8_t> data) override { log_.append(data.begin(), data.end()); }
    void unhook() override { log_ += ";unhook"; }

  private:
    std::string& log_;
};

TEST(StringCollectionTest, DcsFactoryIsAskedFirst) {
    OscHost h;
    std::string log;
    h.t().setDcsHandlerFactory(
        [&](SequenceId id, const CsiParameters&) -> std::unique_ptr<DcsHandler> {
            // Returning null declines the string, so for any other final byte nothing reaches the
            // log.
            if (finalByte(id) != 'z') return nullptr;
            return std::make_unique<NamingDcsHandler>(log);
        });
    // The DEL inside the first string is dropped, which joins the data to "datamore". The second
    // string is declined by the factory, and its content is neither printed nor answered.
    h.feed(
        "\x1bP7zdata\x7fmore\x1b\\"
        "\x1bP1$rignored\x1b\\text");
    EXPECT_EQ(log, "hook z 7;datamore;unhook");
    EXPECT_EQ(h.t().rowText(0), "text");
    EXPECT_EQ(h.takeReplies(), Lines{});
}

}  // namespace
}  // namespace tervix
