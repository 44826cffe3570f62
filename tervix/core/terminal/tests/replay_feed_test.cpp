// Replayed history (Terminal::feedReplay) rebuilds the screen only: every
// question in it goes unanswered and nothing acts outside the terminal,
// while the same bytes fed live are answered and acted on. And a clipboard
// request whose program is gone is never answered late.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tervix/core/tests/kitty_clipboard_test_host.h"

namespace tervix {
namespace {

using testing_support::b64;
using testing_support::ClipboardHost;
using testing_support::osc5522;
using testing_support::statusReply;

// A host that notes, besides the clipboard host's replies and clipboard
// work, every other call that acts outside the terminal.
class RecordingHost final : public ClipboardHost {
  public:
    // Guarded by the inherited mutex, like the lists that everything() reads; take the lock before
    // touching it from a new callback.
    std::vector<std::string> calls;

    void note(const char* what) {
        std::lock_guard guard(mutex);
        calls.emplace_back(what);
    }
    // Replies, clipboard work and other calls, in one list.
    std::vector<std::string> everything() {
        // The result is grouped by kind, not in the order things happened, so a caller can check
        // what was called but not the sequence across kinds.
        std::lock_guard guard(mutex);
        std::vector<std::string> out = calls;
        for (const auto& reply : replies) out.push_back("send " + reply);
        for (const auto& request : permissionRequests)
            out.push_back(request.direction == KittyClipboardPermissionDirection::read ? "ask read"
                                                                                       : "ask write");
        for (const auto& read : reads) out.push_back("read " + read);
        // A clipboard write is recorded by its count alone; its content is not compared here.
        for (std::size_t i = 0; i < writes.size(); ++i) out.emplace_back("write");
        return out;
    }

    void setTerminalTitle(Terminal&, const std::string&) override { note("title"); }
    void setTerminalIconTitle(Terminal&, const std::string&) override { note("icon title"); }
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&,
                                                           const WindowManipulationCommand&) override {
        // The host supplies no bytes of its own, yet the CSI 14t and 18t cases still expect a
        // reply to be sent.
        note("window");
        return std::nullopt;
    }
    void sizeChanged(Terminal&) override { note("size"); }
    void bell(Terminal&) override { note("bell"); }
    void programStatusChanged(Terminal&, const std::vector<TerminalProgramStatus>&) override {
        note("status");
    }
    void hostCurrentDirectoryUpdated(Terminal&) override { note("directory"); }
    void iTermContent(Terminal&, std::span<const std::uint8_t>) override { note("download"); }
    void clipboardCopy(Terminal&, std::span<const std::uint8_t>) override { note("clipboard write"); }
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override {
        // The call is noted and a one-byte clipboard returned, so a live OSC 52 read has content
        // to work with.
        note("clipboard read");
        return std::vector<std::uint8_t>{'x'};
    }
    void notify(Terminal&, const std::string&, const std::string&) override { note("notification"); }
    void progressReport(Terminal&, const ProgressReport&) override { note("progress"); }
};

struct ReplayFixture {
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<Terminal> terminal;

    ReplayFixture() {
        TerminalOptions options;
        options.cols = 40;
        options.rows = 5;
        // With this policy the live OSC 5522 cases are expected to get as far as "ask read" and
        // "write", so silence during a replay cannot be put down to the setting.
        options.kittyClipboardPolicy = KittyClipboardPolicy::all;
        terminal = std::make_unique<Terminal>(host, options);
    }
    // Runs before the members are destroyed, so queued clipboard work finishes while the terminal
    // and host still exist.
    ~ReplayFixture() { settle(); }

    void feed(std::string_view bytes) {
        terminal->terminalLock().withLock([&] { terminal->feed(bytes); });
    }
    // Differs from feed() in the entry point alone: same lock, same bytes. A difference in what
    // the host sees therefore comes from feedReplay.
    void replay(std::string_view bytes) {
        terminal->terminalLock().withLock([&] {
            terminal->feedReplay({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        });
    }
    // The clipboard protocol's queued work, and what it queues in turn, done.
    void settle() {
        // The lock is held just to fetch the pointer. Waiting with it held could deadlock if the
        // queued work needs the same lock. The pointer stays usable because the fixture owns the
        // terminal.
        KittyClipboardProtocol* protocol = terminal->terminalLock().withLock(
            [&] { return &terminal->kittyClipboardProtocol(); });
        // One wait may end just as finished work has queued more, so the wait is repeated. A chain
        // longer than 16 rounds would need a higher bound.
        for (int i = 0; i < 16; ++i) protocol->waitUntilIdle();
    }
    std::string row(int y) {
        return terminal->terminalLock().withLock([&] { return terminal->rowText(y); });
    }
};

// Builds a complete OSC 5522 write: an opening packet carrying the id, one data packet with the
// MIME type and text in base64, and a bare wdata packet that ends the transfer. Without the last
// one the write would stay open.
std::string wholeWrite(std::string_view id, std::string_view text) {
    return osc5522("type=write:id=" + std::string(id)) +
           osc5522("type=wdata:mime=" + b64("text/plain"), b64(text)) + osc5522("type=wdata");
}

TEST(ReplayFeed, HistoryIsNeitherAnsweredNorActedOnWhileLiveOutputIs) {
    const struct {
        const char* name;
        std::string bytes;
        const char* live;  // the start of a call the live feed makes
    } cases[] = {
        {"DA1", "\x1b[c", "send \x1b[?"},
        {"DA2", "\x1b[>c", "send \x1b[>"},
        {"cursor position report", "\x1b[6n", "send \x1b[1;1R"},
        {"DECRQM", "\x1b[?2026$p", "send \x1b[?2026;"},
        {"DECRQSS", "\x1bP$qm\x1b\\", "send \x1bP1$r"},
        {"XTGETTCAP", "\x1bP+q544e\x1b\\", "send \x1bP1+r"},
        {"cell size report (CSI 14t)", "\x1b[14t", "send \x1b[4;"},
        {"text area report (CSI 18t)", "\x1b[18t", "send \x1b[8;"},
        {"window resize", "\x1b[8;30;100t", "window"},
        {"foreground colour query", "\x1b]10;?\x1b\\", "send \x1b]10;rgb:"},
        {"palette query", "\x1b]4;1;?\x1b\\", "send \x1b]4;1;rgb:"},
        {"kitty graphics query (a=q)", "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "send \x1b_Gi=31;OK"},
        {"OSC 52 write", "\x1b]52;c;aGVsbG8=\x07", "clipboard write"},
        {"OSC 52 read", "\x1b]52;c;?\x07", "clipboard read"},
        {"OSC 5522 write", wholeWrite("w1", "replayed"), "write"},
        {"OSC 5522 read", osc5522("type=read:id=r1", b64("text/plain")), "ask read"},
        {"OSC 5522 listing", osc5522("type=read:id=r2", b64(".")), "send \x1b]5522;type=read:status=OK"},
        {"bell", "\a", "bell"},
        {"title", "\x1b]2;old title\x07", "title"},
        {"working directory", "\x1b]7;file://localhost/tmp\x07", "directory"},
        {"notification", "\x1b]777;notify;Done;it finished\x07", "notification"},
        {"progress", "\x1b]9;4;1;50\x07", "progress"},
        {"file download", "\x1b]1337;File=name=YS50eHQ=;size=1:eA==\x07", "download"},
    };
    // Each case gets a fresh fixture, so calls recorded for one cannot satisfy or spoil another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayFixture f;
        // Gives the OSC 5522 read and listing something to find when they are fed live.
        f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "secret"}};
        f.replay(c.bytes);
        // Clipboard work is queued, so a call could still arrive after replay() returns; the list
        // is checked once that work is done.
        f.settle();
        EXPECT_EQ(f.host->everything(), std::vector<std::string>());

        // The same terminal now gets the same bytes live. This proves that the sequence does have
        // an outside effect, and that state left by the replay, such as an identical title, does
        // not suppress it.
        f.feed(c.bytes);
        f.settle();
        const auto live = f.host->everything();
        // A match must begin at index 0, so "write" is not satisfied by "ask write". Other calls
        // may accompany the expected one.
        EXPECT_TRUE(std::any_of(live.begin(), live.end(),
                                [&](const std::string& call) { return call.rfind(c.live, 0) == 0; }))
            << ::testing::PrintToString(live);
    }
}

TEST(ReplayFeed, RebuildsTheSameScreenAndStateAsTheLiveStream) {
    // Mixes state changes (pointer mode, foreground colour, text style) with questions and outside
    // actions. In "\x1b[6nnext" the first n ends the cursor query and the second starts the text
    // "next line".
    const std::string history =
        "\x1b]2;title\x07\x1b[?1000h\x1b]10;rgb:12/34/56\x1b\\" "plain \x1b[1;31mred\x1b[0m\a\r\n"
        "\x1b[c\x1b[6nnext line\x1b]52;c;aGVsbG8=\x07 end";
    ReplayFixture live;
    ReplayFixture replayed;
    live.feed(history);
    replayed.replay(history);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(replayed.row(y), live.row(y)) << y;
    // The tuple holds copies of the values, so the two states can be compared after each
    // terminal's lock is released.
    const auto state = [](ReplayFixture& f) {
        return f.terminal->terminalLock().withLock([&] {
            return std::tuple(f.terminal->buffer().x(), f.terminal->buffer().y(),
                              f.terminal->hostPointerModes(), f.terminal->foregroundColor());
        });
    };
    EXPECT_EQ(state(replayed), state(live));
    // A fixed text as well, since two equally wrong screens would pass the comparison above.
    EXPECT_EQ(replayed.row(0), "plain red");

    // After the replay, output is live again: a question is answered once.
    replayed.feed("\x1b[c");
    const auto after = replayed.host->everything();
    // Exactly one call: the two queries in the history were dropped, not saved up to be answered
    // with the first live one.
    ASSERT_EQ(after.size(), 1u) << ::testing::PrintToString(after);
    EXPECT_EQ(after[0].rfind("send \x1b[?", 0), 0u);
}

TEST(ReplayFeed, AClipboardRequestWhoseProgramIsGoneIsNeverAnsweredLate) {
    // The person answers the prompt after what happened in between.
    const struct {
        const char* name;
        // Fed while the prompt is open. OSC 133;A marks the start of a shell prompt and ESC c is a
        // full reset, written as two literals because c would otherwise be read as another hex
        // digit of \x1b.
        std::string between;
        bool answered;
    } cases[] = {
        {"the program still runs", "more output\r\n", true},
        {"a shell prompt began", "\x1b]133;A\x07$ ", false},
        {"the terminal was reset", "\x1b" "c", false},
    };
    for (const auto& c : cases) {
        for (const bool write : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (write ? ", a write" : ", a read"));
            ReplayFixture f;
            f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "secret"}};
            // Keeps the permission request open until answerHeld() is called, which leaves room
            // for the bytes in between.
            f.host->permission = ClipboardHost::Answer::hold;
            f.feed(write ? wholeWrite("w", "new") : osc5522("type=read:id=r", b64("text/plain")));
            f.settle();
            // Without a request really waiting, the cases that expect no reply would pass for the
            // wrong reason.
            ASSERT_EQ(f.host->permissionRequests.size(), 1u);
            f.feed(c.between);
            f.host->answerHeld(KittyClipboardPermissionResult::deny());
            f.settle();
            // A refusal sent to a running program is one EPERM status carrying the id of its
            // request.
            const std::vector<std::string> expected{
                statusReply(write ? "write" : "read", "EPERM", write ? "w" : "r")};
            // Once the program is gone even the refusal is withheld, since whatever reads the
            // terminal's input next, such as the shell, would receive it as if typed.
            EXPECT_EQ(f.host->takeReplies(), c.answered ? expected : std::vector<std::string>());
        }
    }
}

}  // namespace
}  // namespace tervix
