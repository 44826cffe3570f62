// The kitty clipboard protocol in the app's panes, on a recorded daemon
// link: the panes offer programs none of it; and a session's history,
// replayed into a pane on attach, answers and touches nothing.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/core/tests/store_fakes.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"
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

// Two panes side by side in one shown window, the left one focused.
struct ClipboardFixture {
    FakeDaemonLink daemon;
    std::shared_ptr<PaneTerminalBridge> bridge = PaneTerminalBridge::create();
    std::unique_ptr<TerminalStore> store;
    QWidget window;
    TerminalContainer* left = new TerminalContainer(bridge, &window);
    TerminalContainer* right = new TerminalContainer(bridge, &window);

    ClipboardFixture() {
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

TEST(PaneClipboardProtocol, ProgramsAreOfferedNoKittyClipboardAndNobodyIsAsked) {
    ClipboardFixture f;
    QGuiApplication::clipboard()->setText("secret");
    const std::string plain = b64("text/plain");
    // Not even the focused pane may write; reads and listings get the same
    // answer, in either pane, and no dialog shows.
    f.feed(f.left, osc("type=write:id=w1") + osc("type=wdata:mime=" + plain, b64("hello")) + osc("type=wdata"));
    f.feed(f.left, osc("type=read:id=r1", b64(".")) + osc("type=read:id=r2", plain));
    f.feed(f.right, osc("type=write:id=w2") + osc("type=wdata:mime=" + plain, b64("sneaky")) + osc("type=wdata") +
                        osc("type=read:id=r3", plain));
    for (const auto& [terminal, reply] : std::vector<std::pair<std::string, std::string>>{
             {"p1", status("write", "ENOSYS", "w1")},
             {"p1", status("read", "ENOSYS", "r1")},
             {"p1", status("read", "ENOSYS", "r2")},
             {"p2", status("write", "ENOSYS", "w2")},
             {"p2", status("read", "ENOSYS", "r3")}})
        ASSERT_TRUE(f.waitForReply(terminal, reply)) << reply << " in " << f.replies(terminal);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("secret"));
    EXPECT_EQ(f.replies("p1").find(b64("secret")), std::string::npos);
    EXPECT_EQ(f.replies("p2").find(b64("secret")), std::string::npos);
    EXPECT_TRUE(f.prompts().empty());
    // A program that asks for paste events still gets pastes as text.
    f.feed(f.left, "\x1b[?5522h" + osc("type=read:id=r4", plain));
    ASSERT_TRUE(f.waitForReply("p1", status("read", "ENOSYS", "r4")));
    EXPECT_FALSE(f.left->view()->sendKittyPasteEvent(tervix::KittyClipboardLocation::standard));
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
    ClipboardFixture f;
    PaneTerminalView* view = f.left->view();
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
    view->waitFed();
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

}  // namespace
}  // namespace app
