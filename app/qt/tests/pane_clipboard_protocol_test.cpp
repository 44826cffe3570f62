// The kitty clipboard protocol in the app's panes, on a recorded daemon
// link: what a program may write and read, and the person's say over reads;
// and a session's history, replayed into a pane on attach, answering and
// touching nothing.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/core/tests/store_fakes.h"
#include "app/qt/pane_container.h"
#include "app/qt/pane_terminal_view.h"
#include "app/qt/pane_terminal_view_bridge.h"
#include "app/qt/tests/event_loop_wait.h"
#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"

namespace app {
namespace {

using qt_test::waitFor;
using tervix::KittyClipboardBase64Decoder;
using testing::FakeDaemonLink;

std::string b64(std::string_view text) {
    return KittyClipboardBase64Decoder::encode(text);
}

std::string osc(const std::string& metadata, const std::optional<std::string>& payload = {}) {
    return "\x1b]5522;" + metadata + (payload ? ";" + *payload : "") + "\x1b\\";
}

std::string status(const std::string& operation, const std::string& word, const std::string& id) {
    return osc("type=" + operation + ":status=" + word + ":id=" + id);
}

// Two panes side by side in one shown window, on a store whose views may
// read the clipboard or not.
struct ClipboardFixture {
    FakeDaemonLink daemon;
    std::shared_ptr<PaneTerminalBridge> bridge = PaneTerminalBridge::create();
    std::unique_ptr<TerminalStore> store;
    QWidget window;
    TerminalContainer* left = new TerminalContainer(bridge, &window);
    TerminalContainer* right = new TerminalContainer(bridge, &window);

    explicit ClipboardFixture(bool allowRead) {
        bridge->allowClipboardRead = allowRead;
        store = std::make_unique<TerminalStore>(daemon, bridge->factory());
        bridge->bind(store.get());
        window.resize(800, 400);
        left->setGeometry(0, 0, 400, 400);
        right->setGeometry(400, 0, 400, 400);
        store->sync({"p1", "p2"}, {"p1", "p2"});
        left->setTerminal("p1", true);
        right->setTerminal("p2", false);
        window.show();
    }
    ~ClipboardFixture() { bridge->bind(nullptr); }

    void feed(TerminalContainer* pane, const std::string& bytes) {
        pane->view()->feed(std::string_view(bytes));
    }
    // What the pane's program has been sent (the replies), in order.
    std::string replies(const std::string& terminal) const {
        std::string out;
        for (const Msg& m : daemon.sent)
            if (m.type == "input" && m.terminal == terminal) out += m.data.value_or("");
        return out;
    }
    bool waitForReply(const std::string& terminal, const std::string& reply) {
        return waitFor([&] { return replies(terminal).find(reply) != std::string::npos; }, 10000);
    }
    // The permission dialogs on screen.
    std::vector<QMessageBox*> prompts() const {
        std::vector<QMessageBox*> out;
        for (auto* box : window.findChildren<QMessageBox*>())
            if (box->isVisible()) out.push_back(box);
        return out;
    }
    static void click(QMessageBox* box, const QString& button) {
        for (auto* b : box->buttons())
            if (b->text() == button) return b->click();
        FAIL() << "no button " << button.toStdString();
    }
};

TEST(PaneClipboardProtocol, TheFocusedPaneWritesTheClipboardAndReadingStaysOff) {
    ClipboardFixture f(false);
    const std::string plain = b64("text/plain");
    f.feed(f.left, osc("type=write:id=w1") + osc("type=wdata:mime=" + plain, b64("hello")) +
                       osc("type=wdata:mime=" + b64("text/html"), b64("<b>hello</b>")) +
                       osc("type=wdata"));
    ASSERT_TRUE(f.waitForReply("p1", status("write", "DONE", "w1"))) << f.replies("p1");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("text/plain"), "hello");
    EXPECT_EQ(data->data("text/html"), "<b>hello</b>");

    // A pane in the background may not swap what the person pastes next.
    f.feed(f.right, osc("type=write:id=w2") + osc("type=wdata:mime=" + plain, b64("sneaky")) +
                        osc("type=wdata"));
    ASSERT_TRUE(f.waitForReply("p2", status("write", "EPERM", "w2"))) << f.replies("p2");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("text/plain"), "hello");

    // Reading is not offered at all: listing and reading both get ENOSYS,
    // and nobody is asked.
    f.feed(f.left, osc("type=read:id=r1", b64(".")) + osc("type=read:id=r2", b64("text/plain")));
    ASSERT_TRUE(f.waitForReply("p1", status("read", "ENOSYS", "r1")));
    ASSERT_TRUE(f.waitForReply("p1", status("read", "ENOSYS", "r2")));
    EXPECT_TRUE(f.prompts().empty());
}

TEST(PaneClipboardProtocol, EachReadIsAskedOneDialogAtATimeAndTheAnswerDecides) {
    ClipboardFixture f(true);
    QGuiApplication::clipboard()->setText("secret");
    // Both panes ask at once; the second waits for the first dialog.
    f.feed(f.left, osc("type=read:id=a:name=" + b64("editor"), b64("text/plain")));
    f.feed(f.right, osc("type=read:id=b", b64("text/plain")));
    ASSERT_TRUE(waitFor([&] { return !f.prompts().empty(); }));
    waitFor([] { return false; }, 200);  // time for a second dialog to (wrongly) show
    ASSERT_EQ(f.prompts().size(), 1u);
    // The panes' requests race; whichever dialog comes first is allowed.
    struct Asker {
        std::string terminal, id, text;
    };
    const Asker named{"p1", "a",
                      "“editor” in this pane wants to read the clipboard.\n\nTypes: text/plain"};
    const Asker unnamed{"p2", "b",
                        "A program in this pane wants to read the clipboard.\n\nTypes: text/plain"};
    QMessageBox* first = f.prompts().front();
    const bool namedFirst = first->text().toStdString() == named.text;
    const Asker& allowed = namedFirst ? named : unnamed;
    const Asker& denied = namedFirst ? unnamed : named;
    EXPECT_EQ(first->text().toStdString(), allowed.text);
    EXPECT_TRUE(f.replies(allowed.terminal).empty());

    ClipboardFixture::click(first, "Allow");
    ASSERT_TRUE(f.waitForReply(allowed.terminal, osc("type=read:status=DATA:id=" + allowed.id +
                                                         ":mime=" + b64("text/plain"),
                                                     b64("secret"))))
        << f.replies(allowed.terminal);
    ASSERT_TRUE(waitFor([&] { return f.prompts().size() == 1 && f.prompts().front() != first; }));
    EXPECT_EQ(f.prompts().front()->text().toStdString(), denied.text);
    EXPECT_TRUE(f.replies(denied.terminal).empty());
    ClipboardFixture::click(f.prompts().front(), "Deny");
    ASSERT_TRUE(f.waitForReply(denied.terminal, status("read", "EPERM", denied.id)))
        << f.replies(denied.terminal);
    EXPECT_EQ(f.replies(denied.terminal).find(b64("secret")), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return f.prompts().empty(); }));
}

TEST(PaneClipboardProtocol, AReadFromAPaneOutsideAnyWindowIsRefusedUnasked) {
    ClipboardFixture f(true);
    QGuiApplication::clipboard()->setText("secret");
    PaneTerminalView* view = f.right->view();
    ASSERT_TRUE(view);
    view->removeFromContainer();
    view->feed(std::string_view(osc("type=read:id=c", b64("text/plain"))));
    ASSERT_TRUE(f.waitForReply("p2", status("read", "EPERM", "c"))) << f.replies("p2");
    EXPECT_TRUE(f.prompts().empty());
}

// The bridge as the views' delegate, with the bell counted instead of rung.
class BellCountingDelegate final : public tervix::TerminalViewDelegate {
  public:
    explicit BellCountingDelegate(std::shared_ptr<PaneTerminalBridge> bridge) : bridge_(std::move(bridge)) {}
    int bells = 0;

    void bell(tervix::TerminalView&) override { ++bells; }
    void sizeChanged(tervix::TerminalView& v, int cols, int rows) override { bridge_->sizeChanged(v, cols, rows); }
    void setTerminalTitle(tervix::TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(tervix::TerminalView&, const std::optional<std::string>&) override {}
    void send(tervix::TerminalView& v, std::span<const std::uint8_t> data) override { bridge_->send(v, data); }
    void scrolled(tervix::TerminalView&, double) override {}
    void requestOpenLink(tervix::TerminalView& v, const std::string& link,
                         const std::map<std::string, std::string>& params) override {
        bridge_->requestOpenLink(v, link, params);
    }
    void rangeChanged(tervix::TerminalView&, int, int) override {}
    tervix::KittyClipboardCapabilities kittyClipboardCapabilities(tervix::TerminalView& v) override {
        return bridge_->kittyClipboardCapabilities(v);
    }
    bool kittyClipboardAskPermission(tervix::TerminalView& v, const tervix::KittyClipboardPermissionRequest& request,
                                     std::function<void(tervix::KittyClipboardPermissionResult)> answer) override {
        return bridge_->kittyClipboardAskPermission(v, request, std::move(answer));
    }

  private:
    std::shared_ptr<PaneTerminalBridge> bridge_;
};

// Answers the attach request of one terminal with its history.
void answerAttach(FakeDaemonLink& daemon, const std::string& terminal, const std::string& history) {
    for (auto it = daemon.requests.begin(); it != daemon.requests.end(); ++it) {
        if (it->body.at("terminal") != JSONValue(terminal)) continue;
        auto handler = std::move(it->handler);
        daemon.requests.erase(it);
        return handler(testing::attachedReply(history, history.size()));
    }
    FAIL() << "no attach request for " << terminal;
}

TEST(PaneHistoryReplay, AttachHistoryIsShownWithoutAnsweringWritingTheClipboardOrRinging) {
    ClipboardFixture f(true);
    PaneTerminalView* view = f.left->view();  // the focused pane: its writes need no asking
    ASSERT_TRUE(view);
    auto delegate = std::make_shared<BellCountingDelegate>(f.bridge);
    view->setTerminalDelegate(delegate);
    QGuiApplication::clipboard()->setText("kept");
    // What a program left in the session's history: DA1, DECRQM, a cell size
    // report, a kitty graphics query, a kitty clipboard write, an OSC 52
    // write and a bell.
    const std::string history = "$ vim\r\n\x1b[c\x1b[?2026$p\x1b[14t\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" +
                                osc("type=write:id=w") + osc("type=wdata:mime=" + b64("text/plain"), b64("replayed")) +
                                osc("type=wdata") + "\x1b]52;c;aGVsbG8=\x07\a$ ";
    answerAttach(f.daemon, "p1", history);
    auto& terminal = *view->TerminalView::terminal();
    EXPECT_EQ(terminal.terminalLock().withLock([&] { return terminal.rowText(0); }), "$ vim");

    // Live again: a question is answered once. The listing goes through the
    // clipboard protocol's queue after anything the history could have put
    // there, so once it is answered, nothing more is coming.
    const std::string live = "\x1b[c" + osc("type=read:id=m", b64("."));
    f.store->receive("p1", live, history.size() + live.size());
    ASSERT_TRUE(f.waitForReply("p1", "id=m")) << f.replies("p1");
    QCoreApplication::processEvents();
    // Everything before the listing is the one answer to the live DA1.
    const std::string replies = f.replies("p1");
    const std::string beforeListing = replies.substr(0, replies.find("\x1b]5522;"));
    EXPECT_EQ(beforeListing.rfind("\x1b[?", 0), 0u) << replies;
    EXPECT_EQ(std::count(beforeListing.begin(), beforeListing.end(), '\x1b'), 1) << replies;
    EXPECT_EQ(replies.find("type=write"), std::string::npos) << replies;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(delegate->bells, 0);
    EXPECT_TRUE(f.prompts().empty());
}

TEST(PaneHistoryReplay, APermissionAnsweredAfterTheShellPromptCameBackSendsNothing) {
    for (const bool promptBack : {false, true}) {
        SCOPED_TRACE(promptBack ? "the shell's prompt came back" : "the program still runs");
        ClipboardFixture f(true);
        QGuiApplication::clipboard()->setText("secret");
        answerAttach(f.daemon, "p1", "");
        std::uint64_t end = 0;
        const auto live = [&](const std::string& bytes) {
            end += bytes.size();
            f.store->receive("p1", bytes, end);
        };
        live(osc("type=read:id=r", b64("text/plain")));
        ASSERT_TRUE(waitFor([&] { return !f.prompts().empty(); }));
        if (promptBack) live("\r\n\x1b]133;A\x07$ ");
        ClipboardFixture::click(f.prompts().front(), "Deny");
        // A listing asked after the answer is answered after it.
        live(osc("type=read:id=m", b64(".")));
        ASSERT_TRUE(f.waitForReply("p1", "id=m")) << f.replies("p1");
        QCoreApplication::processEvents();
        EXPECT_EQ(f.replies("p1").find(status("read", "EPERM", "r")) != std::string::npos, !promptBack)
            << f.replies("p1");
    }
}

}  // namespace
}  // namespace app
