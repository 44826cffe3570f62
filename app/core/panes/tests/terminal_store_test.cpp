#include "app/core/panes/terminal_store.h"

#include <gtest/gtest.h>

#include "app/core/tests/store_fakes.h"

namespace app {
namespace {

using testing::attachedReply;
using testing::FakeDaemonLink;
using testing::HeadlessPane;
using testing::RecordingPane;

struct Fixture {
    FakeDaemonLink daemon;
    std::map<std::string, std::shared_ptr<RecordingPane>> made;
    std::function<std::shared_ptr<RecordingPane>()> factory = [] { return std::make_shared<RecordingPane>(); };
    TerminalStore store{daemon, [this](const std::string& id) {
                            auto v = factory();
                            made[id] = v;
                            return v;
                        }};

    RecordingPane& view(const std::string& id) {
        store.view(id);
        return *made.at(id);
    }
};

TEST(TerminalStore, LiveChunksAreSplicedWithHistoryByPosition) {
    Fixture f;
    f.store.sync({"t"}, {"t"});
    f.store.receive("t", "old", 3);  // no view yet: held
    RecordingPane& v = f.view("t");
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body.at("type"), JSONValue("attach"));
    EXPECT_EQ(f.daemon.requests[0].body.count("since"), 0u);

    // While the attach is in flight, output queues even though the view exists.
    f.store.receive("t", "AB", 8);
    f.store.receive("t", "CD", 10);
    f.store.receive("t", "-x-", std::nullopt);
    EXPECT_EQ(v.fed, "");
    f.daemon.answer(attachedReply("old+hist", 8));
    // The history replaces the app's own bytes; chunks within it are skipped.
    EXPECT_EQ(v.fed, "old+histCD-x-");
    EXPECT_EQ(f.store.replayed("t"), 10u);

    // At or below the mark: already shown. Past it, or without a position: fed.
    const struct {
        std::string bytes;
        std::optional<std::uint64_t> end;
        bool fed;
    } cases[] = {{"a", 10, false}, {"b", 11, true}, {"c", 11, false}, {"d", std::nullopt, true}, {"e", 5, false}};
    for (const auto& c : cases) {
        const std::string before = v.fed;
        f.store.receive("t", c.bytes, c.end);
        EXPECT_EQ(v.fed != before, c.fed) << c.bytes;
    }
}

// The sizes of an attach reply reach the view as offsets into its data; a
// reply without them (an older daemon), or with no data, is fed as before.
TEST(TerminalStore, HistoryGoesToTheViewWithTheSizesItWasWrittenAt) {
    struct Case {
        const char* what;
        std::string data;
        std::uint64_t end;
        std::optional<std::vector<WrittenSize>> sizes;
        // One entry per run of history fed with sizes.
        std::vector<std::vector<WrittenGrid>> grids;
    };
    const Case cases[] = {
        {"no sizes", "abcdef", 6, std::nullopt, {}},
        {"empty sizes", "abcdef", 6, std::vector<WrittenSize>{}, {}},
        {"no data", "", 6, std::vector<WrittenSize>{{6, 80, 24}}, {}},
        {"one size", "abcdef", 6, std::vector<WrittenSize>{{0, 80, 51}}, {{{0, {80, 51}}}}},
        {"resized within and at the end",
         "abcdef",
         6,
         std::vector<WrittenSize>{{0, 80, 51}, {2, 80, 22}, {6, 80, 51}},
         {{{0, {80, 51}}, {2, {80, 22}}, {6, {80, 51}}}}},
        {"data from a later position",
         "cdef",
         106,
         std::vector<WrittenSize>{{102, 100, 30}, {104, 80, 22}},
         {{{0, {100, 30}}, {2, {80, 22}}}}},
        {"out of range or empty, held to the data",
         "abcdef",
         6,
         std::vector<WrittenSize>{{9, 80, 51}, {3, 0, 22}, {1, 90, 30}, {40, 80, 22}},
         {{{0, {80, 51}}, {1, {90, 30}}, {6, {80, 22}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store.sync({"t"}, {"t"});
        RecordingPane& v = f.view("t");
        Msg reply = attachedReply(c.data, c.end);
        reply.sizes = c.sizes;
        f.daemon.answer(reply);
        EXPECT_EQ(v.history, c.data);
        EXPECT_EQ(v.historyGrids, c.grids);
        EXPECT_EQ(f.store.replayed("t"), c.end);
    }
}

TEST(TerminalStore, FailedAttachFeedsOwnBytesThenQueue) {
    for (bool noEnd : {false, true}) {
        Fixture f;
        f.store.sync({"t"}, {"t"});
        f.store.receive("t", "mine;", 5);
        RecordingPane& v = f.view("t");
        f.store.receive("t", "live;", 10);
        if (noEnd) {
            Msg reply;
            reply.type = "attached";
            reply.data = "ignored";
            f.daemon.answer(reply);
        } else {
            f.daemon.answer(Error("daemon disconnected"));
        }
        EXPECT_EQ(v.fed, "mine;live;") << noEnd;
        EXPECT_EQ(f.store.replayed("t"), 10u);
    }
}

TEST(TerminalStore, AttachReplyForAReplacedViewIsDiscarded) {
    Fixture f;
    f.store.sync({"t"}, {"t"});
    RecordingPane& first = f.view("t");
    f.store.sync({}, {});
    EXPECT_TRUE(first.removed);
    EXPECT_FALSE(f.store.isAttaching("t"));
    f.daemon.answer(attachedReply("history", 7));
    EXPECT_EQ(first.fed, "");
    EXPECT_FALSE(f.store.replayed("t"));
}

// The terminal of a pane as the app's views have it: what it answers goes
// to the program through the store; bell and clipboard are counted.
class AnsweringHost final : public tervix::TerminalDelegate {
  public:
    std::function<void(std::string_view)> answer;
    int bells = 0;
    int clipboardWrites = 0;
    void send(tervix::Terminal&, std::span<const std::uint8_t> data) override {
        if (answer) answer(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    void bell(tervix::Terminal&) override { ++bells; }
    void clipboardCopy(tervix::Terminal&, std::span<const std::uint8_t>) override { ++clipboardWrites; }
};

// A program's questions and side effects, as a session's history holds them
// after the program ran: DA1, DECRQM, a cell size report, a kitty graphics
// query, a kitty clipboard write, an OSC 52 write and a bell.
const std::string kQuestions =
    "\x1b[c\x1b[?2026$p\x1b[14t\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b]5522;type=write:id=w\x1b\\\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGk=\x1b\\"
    "\x1b]5522;type=wdata\x1b\\\x1b]52;c;aGVsbG8=\x07\a";

TEST(TerminalStore, HistoryRebuildsTheScreenWithoutAnsweringOrRingingWhileLiveOutputIsAnswered) {
    // However the history reaches the view: the attach's data; the app's own
    // held output when the attach fails; held output of a pane whose process
    // has ended.
    enum class Way { attach, failedAttach, ended };
    for (const Way way : {Way::attach, Way::failedAttach, Way::ended}) {
        SCOPED_TRACE(int(way));
        Fixture f;
        auto host = std::make_shared<AnsweringHost>();
        auto pane = std::make_shared<HeadlessPane>(40, 10, host);
        host->answer = [&](std::string_view bytes) { f.store.send(*pane, bytes); };
        f.factory = [&] { return pane; };
        const std::string history = "$ vim\r\n" + kQuestions + "$ ";
        const bool running = way != Way::ended;
        f.store.sync({"t"}, running ? std::set<std::string>{"t"} : std::set<std::string>{});
        f.store.receive("t", history, history.size());  // held: no view yet
        f.view("t");
        if (way == Way::attach) f.daemon.answer(attachedReply(history, history.size()));
        if (way == Way::failedAttach) f.daemon.answer(Error("no connection"));

        EXPECT_EQ(f.daemon.sentLines(), std::vector<std::string>());
        EXPECT_EQ(host->bells, 0);
        EXPECT_EQ(host->clipboardWrites, 0);
        EXPECT_EQ(pane->history, history);
        EXPECT_EQ(pane->screen(),
                  HeadlessPane::screenOf(running ? history : history + std::string(TerminalStore::kExitedNotice)));
        if (!running) continue;

        // Live again: a question asked now is answered, once.
        f.store.receive("t", "\x1b[c", history.size() + 3);
        ASSERT_EQ(f.daemon.sent.size(), 1u);
        EXPECT_EQ(f.daemon.sent[0].type, "input");
        EXPECT_EQ(f.daemon.sent[0].data->rfind("\x1b[?", 0), 0u) << *f.daemon.sent[0].data;
    }
}

TEST(TerminalStore, LiveOutputQueuedDuringTheAttachIsAnsweredOnlyPastTheHistory) {
    Fixture f;
    auto host = std::make_shared<AnsweringHost>();
    auto pane = std::make_shared<HeadlessPane>(40, 10, host);
    host->answer = [&](std::string_view bytes) { f.store.send(*pane, bytes); };
    f.factory = [&] { return pane; };
    f.store.sync({"t"}, {"t"});
    f.view("t");
    // Both chunks arrive while the attach is in flight; the first is also in
    // the history the reply brings.
    f.store.receive("t", "\x1b[c", 3);
    f.store.receive("t", "\x1b[6n", 7);
    f.daemon.answer(attachedReply("\x1b[c", 3));
    EXPECT_EQ(f.daemon.sentLines(), std::vector<std::string>{"input t \x1b[1;1R"});
}

TEST(TerminalStore, PendingBufferKeepsTheNewestMebibyte) {
    Fixture f;
    std::string big(1048570, 'a');
    big[0] = 'X';
    big[9] = 'Y';
    big[10] = 'Z';
    f.store.receive("t", big, std::nullopt);
    f.store.receive("t", std::string(16, 'b'), std::nullopt);
    EXPECT_EQ(f.store.pendingOutput().totalBytes(), 1048576u);
    RecordingPane& v = f.view("t");  // not a known block: fed at once
    ASSERT_EQ(v.fed.size(), 1048576u);
    EXPECT_EQ(v.fed[0], 'Z');
    EXPECT_EQ(v.fed.substr(v.fed.size() - 16), std::string(16, 'b'));
    EXPECT_EQ(f.store.pendingOutput().entries(), 0u);
}

TEST(TerminalStore, BeyondOneHundredTwentyEightBuffersOnlyUnknownOnesAreEvicted) {
    Fixture f;
    std::set<std::string> known;
    for (int i = 0; i < 128; ++i) known.insert("k" + std::to_string(i));
    f.store.sync(known, {});
    for (const std::string& id : known) f.store.receive(id, "x", std::nullopt);
    f.store.receive("new", "x", std::nullopt);
    EXPECT_EQ(f.store.pendingOutput().entries(), 129u);

    f.store.receive("stranger", "x", std::nullopt);
    // "new" is neither known nor the one written: it goes, and only it.
    EXPECT_EQ(f.store.pendingOutput().entries(), 129u);
    EXPECT_FALSE(f.store.pendingOutput().contains("new"));
    EXPECT_TRUE(f.store.pendingOutput().contains("stranger"));
}

TEST(TerminalStore, PendingOutputOfAllTerminalsStaysWithinTheTotalCap) {
    Fixture f;
    std::set<std::string> known;
    for (int i = 0; i < 200; ++i) known.insert("p" + std::to_string(i));
    f.store.sync(known, known);
    const std::string chunk(64 * 1024, 'o');
    for (int round = 0; round < 32; ++round)
        for (const std::string& id : known) {
            f.store.receive(id, chunk, std::nullopt);
            ASSERT_LE(f.store.pendingOutput().totalBytes(), PendingOutput::kTotal);
        }
    // Only the least recently written buffers went, no more than needed.
    EXPECT_GT(f.store.pendingOutput().totalBytes(), PendingOutput::kTotal - chunk.size());
    EXPECT_TRUE(f.store.pendingOutput().contains("p99"));  // written last (sorted ids)
}

TEST(TerminalStore, ExitNotices) {
    EXPECT_EQ(TerminalStore::exitNotice(3), "\r\n\x1b[2m[process exited: code 3]\x1b[0m\r\n");
    EXPECT_EQ(TerminalStore::exitNotice(std::nullopt), "\r\n\x1b[2m[process exited: code none]\x1b[0m\r\n");

    Fixture f;
    // A known block that does not run: its held output, then the short notice.
    f.store.sync({"done", "t"}, {"t"});
    f.store.receive("done", "last words", 4);
    RecordingPane& done = f.view("done");
    EXPECT_FALSE(done.terminal);
    EXPECT_EQ(done.fed, "last words" + std::string(TerminalStore::kExitedNotice));

    // An exit while the attach is in flight waits behind the history.
    RecordingPane& v = f.view("t");
    EXPECT_EQ(v.terminal, "t");
    f.store.exited("t", 1);
    EXPECT_FALSE(v.terminal);
    f.daemon.answer(attachedReply("history", 7));
    EXPECT_EQ(v.fed, "history" + TerminalStore::exitNotice(1));

    // Without a view nothing happens.
    f.store.exited("nobody", 1);
    EXPECT_TRUE(f.store.views().count("nobody") == 0);
}

TEST(TerminalStore, SyncForgetsBlocksThatWentAway) {
    Fixture f;
    f.store.sync({"t", "u"}, {"t", "u"});
    RecordingPane& t = f.view("t");
    RecordingPane& u = f.view("u");
    f.daemon.answer(attachedReply("x", 9));
    f.store.sizePushed("t", 100, 30, false);
    ASSERT_TRUE(f.store.pinnedGrid("t"));

    f.store.sync({"u"}, {});
    EXPECT_TRUE(t.removed);
    EXPECT_FALSE(f.store.existingView("t"));
    EXPECT_FALSE(f.store.replayed("t"));
    EXPECT_FALSE(f.store.pinnedGrid("t"));
    EXPECT_FALSE(u.terminal);  // not running any more
    f.store.sync({"u"}, {"u"});
    EXPECT_FALSE(u.terminal);  // never set again on the same view
}

// A new daemon restored the layout under the same ids: each pane on screen
// gets a live view of the new terminal in the old one's place, fed the new
// terminal's history; the old view sends nothing more.
TEST(TerminalStore, ANewDaemonsBlocksTakeTheOldViewsPlaces) {
    Fixture f;
    f.store.sync({"t", "u", "gone"}, {"t", "u", "gone"});
    std::map<std::string, std::shared_ptr<RecordingPane>> old;
    for (const char* id : {"t", "u", "gone"}) {
        f.view(id);
        old[id] = f.made.at(id);
    }
    while (!f.daemon.requests.empty()) f.daemon.answer(attachedReply("old screen", 10));
    f.store.sizePushed("u", 100, 30, false);

    f.store.reset();
    EXPECT_TRUE(f.store.views().empty());
    EXPECT_FALSE(f.store.pinnedGrid("u"));
    f.store.send(*old.at("t"), "lost");
    EXPECT_TRUE(f.daemon.sent.empty());

    f.store.sync({"t", "u"}, {"t"});
    EXPECT_TRUE(old.at("gone")->removed);
    EXPECT_FALSE(f.store.existingView("gone"));
    for (const char* id : {"t", "u"}) {
        auto now = f.made.at(id);
        EXPECT_NE(now, old.at(id)) << id;
        EXPECT_EQ(now->predecessor, old.at(id).get()) << id;
        EXPECT_TRUE(old.at(id)->removed) << id;
        EXPECT_EQ(f.store.existingView(id), now) << id;
        EXPECT_EQ(now->placed.back(), std::nullopt) << id;  // fills its pane: the pin was the old daemon's
    }
    // "t" runs: it attaches from the start of the new terminal and takes input.
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body.at("terminal"), JSONValue("t"));
    EXPECT_EQ(f.daemon.requests[0].body.count("since"), 0u);
    f.daemon.answer(attachedReply("$ ", 2));
    EXPECT_EQ(f.made.at("t")->fed, "$ ");
    f.store.send(*f.made.at("t"), "ls\r");
    EXPECT_EQ(f.daemon.sentLines(), std::vector<std::string>{"input t ls\r"});
    // "u" does not run in the new daemon: it says so.
    EXPECT_FALSE(f.made.at("u")->terminal);
    EXPECT_EQ(f.made.at("u")->fed, TerminalStore::kExitedNotice);

    // Only the first sync after the reset replaces anything.
    auto t = f.made.at("t");
    f.store.sync({"t", "u"}, {"t"});
    EXPECT_EQ(f.made.at("t"), t);
}

// Output reaches a view made mid-stream, then survives a lost connection and
// an output gap: the screen equals a terminal fed the whole output once.
TEST(TerminalStore, ReattachAfterReconnectOrGapNeitherMissesNorRepeats) {
    Fixture f;
    std::shared_ptr<HeadlessPane> pane = std::make_shared<HeadlessPane>();
    f.factory = [&] { return pane; };
    std::string stream;
    auto produce = [&](const std::string& bytes) {
        stream += bytes;
        return std::uint64_t(stream.size());
    };
    f.store.sync({"t"}, {"t"});
    for (int i = 0; i < 3; ++i) f.store.receive("t", "", produce("line " + std::to_string(i) + "\r\n"));
    f.store.receive("t", stream, stream.size());  // as held: the app saw it all
    f.view("t");
    f.store.receive("t", "line 3\r\n", produce("line 3\r\n"));
    f.daemon.answer(attachedReply(stream.substr(0, stream.size() - 8), stream.size() - 8));
    f.store.receive("t", "line 4\r\n", produce("line 4\r\n"));

    // Connection lost; output produced meanwhile is never pushed to us.
    f.store.connectionLost();
    const std::uint64_t fedBefore = *f.store.replayed("t");
    produce("missed 5\r\n");
    // The new connection pushes live output before the snapshot arrives.
    const std::uint64_t six = produce("line 6\r\n");
    f.store.receive("t", "line 6\r\n", six);
    EXPECT_TRUE(f.daemon.requests.empty());
    f.store.sync({"t"}, {"t"});
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body.at("since"), JSONValue(static_cast<double>(fedBefore)));
    f.daemon.answer(attachedReply(stream.substr(fedBefore), stream.size()));

    // A gap: pushes were skipped; the view fetches from its own position.
    const std::uint64_t gapFrom = stream.size();
    produce("skipped 7\r\n");
    f.store.outputGap();
    const std::uint64_t eight = produce("line 8\r\n");
    f.store.receive("t", "line 8\r\n", eight);
    f.daemon.answer(attachedReply(stream.substr(gapFrom, 11), gapFrom + 11));

    EXPECT_EQ(pane->fed, stream);
    EXPECT_EQ(pane->screen(), HeadlessPane::screenOf(stream));
}

TEST(TerminalStore, FirstSizeSendsTwoResizesUnlessPinned) {
    const struct {
        Grid grid;
        bool pinned;
        std::vector<std::string> sent;
    } cases[] = {
        {{80, 24}, false, {"resize t 80x23", "resize t 80x24"}},
        {{120, 1}, false, {"resize t 120x1", "resize t 120x1"}},
        {{80, 24}, true, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.store.sync({"t"}, {"t"});
        RecordingPane& v = f.view("t");
        if (c.pinned) f.store.sizePushed("t", 100, 30, false);
        v.currentGrid = c.grid;
        auto sized = std::exchange(v.onSized, nullptr);
        sized();
        EXPECT_EQ(f.daemon.sentLines(), c.sent);
    }
}

TEST(TerminalStore, PinnedViewsFollowTheOwnerUntilClaimed) {
    Fixture f;
    f.store.sync({"t"}, {"t"});
    RecordingPane& v = f.view("t");
    v.containerGrid = Grid{90, 40};

    f.store.sizePushed("t", 100, 30, false);
    EXPECT_EQ(v.placed.back(), (Grid{100, 30}));
    f.store.sizeChanged(v, 91, 41);  // the pane was resized: nothing goes out
    f.store.shown("t", true);
    EXPECT_TRUE(f.daemon.sent.empty());
    f.store.shown("t", false);  // leaving a window releases even while pinned
    EXPECT_EQ(f.daemon.sentLines(), std::vector<std::string>{"release t"});

    // A click claims with the grid the view has once it fills its pane.
    v.onFocus();
    EXPECT_EQ(v.placed.back(), std::nullopt);
    EXPECT_EQ(f.daemon.sentLines().back(), "claim t 90x40");
    f.store.sizePushed("t", 90, 40, true);
    EXPECT_FALSE(f.store.pinnedGrid("t"));
    f.store.sizeChanged(v, 91, 41);
    f.store.shown("t", true);
    EXPECT_EQ(f.daemon.sentLines(),
              (std::vector<std::string>{"release t", "claim t 90x40", "resize t 91x41", "resize t 90x40"}));

    // Activation claims focused panes in a window.
    v.focused = true;
    f.store.applicationActivated();
    EXPECT_EQ(f.daemon.sentLines().back(), "claim t 90x40");
}

TEST(TerminalStore, ViewsWithoutATerminalSendNothing) {
    Fixture f;
    f.store.sync({"t"}, {"t"});
    RecordingPane& v = f.view("t");
    f.store.send(v, "ls\r");
    EXPECT_EQ(f.daemon.sentLines(), std::vector<std::string>{"input t ls\r"});
    f.store.exited("t", 0);
    f.store.send(v, "ls\r");
    f.store.sizeChanged(v, 10, 10);
    f.store.claim("t");
    f.store.shown("t", false);
    EXPECT_EQ(f.daemon.sent.size(), 1u);
}

TEST(TerminalStore, LinksGoToTheHookFirst) {
    Fixture f;
    std::vector<std::string> asked;
    bool handled = false;
    f.store.onOpenLink = [&](const std::string& id, const std::string& link) {
        asked.push_back(id + " " + link);
        return handled;
    };
    f.store.sync({"t", "x"}, {"t"});
    RecordingPane& v = f.view("t");
    EXPECT_FALSE(f.store.requestOpenLink(v, "src/main.c:12"));
    EXPECT_TRUE(v.openedLink);
    handled = true;
    EXPECT_TRUE(f.store.requestOpenLink(v, "a.md"));
    RecordingPane& ended = f.view("x");
    EXPECT_FALSE(f.store.requestOpenLink(ended, "b.md"));  // no terminal: default opening, no hook
    EXPECT_EQ(asked, (std::vector<std::string>{"t src/main.c:12", "t a.md"}));
}

// The client stops reading while any view is behind and reads again only
// when none is: a view catching up while another is behind resumes nothing,
// and a view that goes while behind no longer holds the others up.
TEST(TerminalStore, ReadingResumesWhenNoViewIsBehind) {
    Fixture f;
    DaemonClientCore::Hooks hooks;
    f.store.install(hooks);
    f.store.sync({"a", "b"}, {"a", "b"});
    RecordingPane& a = f.view("a");
    RecordingPane& b = f.view("b");
    EXPECT_FALSE(hooks.outputBacklogged());

    a.behind = b.behind = true;
    EXPECT_TRUE(hooks.outputBacklogged());
    a.behind = false;
    a.onDrained();
    EXPECT_EQ(f.daemon.resumed, 0);
    EXPECT_TRUE(hooks.outputBacklogged());

    f.store.sync({"a"}, {"a"});
    EXPECT_EQ(f.daemon.resumed, 1);
    EXPECT_FALSE(hooks.outputBacklogged());
    a.onDrained();
    EXPECT_EQ(f.daemon.resumed, 2);
}

}  // namespace
}  // namespace app
