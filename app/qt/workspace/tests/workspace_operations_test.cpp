// The store's operations on panes, tabs, workspaces and attention, driven
// directly: the requests they send are read off an in-memory daemon link.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/workspace/layout_request.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using workspace_fixture::waitFor;

using namespace workspace_fixture;
using O = JSONValue::Object;

std::vector<O> bodies(FakeDaemonLink& daemon) {
    std::vector<O> out;
    for (const auto& p : daemon.requests) out.push_back(p.body);
    daemon.requests.clear();
    return out;
}

TEST(WorkspaceOperations, PaneCommandsAndTheirPreconditions) {
    Fixture f;
    f.store->toggleZoom();
    f.store->split(Axis::horizontal);
    f.store->resize({0}, 0.5);
    f.store->renameTab("x");
    f.store->toggleFloating();
    f.store->closeFocused();
    f.store->selectTab(0);
    EXPECT_TRUE(bodies(f.daemon).empty());  // no tab: nothing to act on

    f.store->apply(layoutSnapshot(1));
    bodies(f.daemon);
    f.store->split(Axis::horizontal);
    f.store->split(Axis::vertical);
    f.store->resize({0, 1}, 1.3);
    f.store->toggleZoom();
    f.store->toggleFloating();
    f.store->showHidden();
    f.store->selectTab(1);
    f.store->selectTab(9);
    f.store->swap("t1", "t1");
    f.store->hide("t2");
    f.store->renameTab("<b>name</b>");
    f.store->focus("o.ow");  // a pane of another workspace is focused there
    EXPECT_EQ(bodies(f.daemon),
              (std::vector<O>{
                  {{"type", "layout.split"}, {"session", "default"}, {"block", "t1"}, {"axis", "horizontal"}, {"cols", 80}, {"rows", 24}},
                  {{"type", "layout.split"}, {"session", "default"}, {"block", "t1"}, {"axis", "vertical"}, {"cols", 80}, {"rows", 24}},
                  cmd({{"op", "resize"}, {"session", "default"}, {"window", "w1"}, {"path", JSONValue::Array{0, 1}}, {"ratio", 0.95}}),
                  cmd({{"op", "zoom"}, {"session", "default"}, {"block", "t1"}, {"enabled", true}}),
                  cmd({{"op", "float"}, {"session", "default"}, {"block", "t1"}}),
                  cmd({{"op", "float"}, {"session", "default"}, {"block", "t9"}}),
                  cmd({{"op", "focus"}, {"session", "default"}, {"block", "t4"}}),
                  cmd({{"op", "hide"}, {"session", "default"}, {"block", "t2"}}),
                  cmd({{"op", "label"}, {"session", "default"}, {"window", "w1"}, {"label", "<b>name</b>"}}),
                  cmd({{"op", "focus"}, {"session", "o"}, {"block", "o.ow"}}),
              }));

    // A floating focused pane docks beside the tab's last docked pane.
    f.store->apply(layoutSnapshot(2, "t7"));
    f.store->toggleFloating();
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "dock"}, {"session", "default"}, {"block", "t7"},
                                                     {"target", "t3"}, {"axis", "horizontal"}})}));

    // A failure is shown; a later success does not clear it.
    f.store->close("t5");
    f.store->close("t1");
    f.daemon.answer(Error("unknown block"));
    Msg ok;
    ok.type = "ok";
    f.daemon.answer(ok);
    EXPECT_EQ(f.store->commandError(), "unknown block");
}

TEST(WorkspaceOperations, SwapAndFocusSteppingWrap) {
    Fixture f;
    f.store->apply(layoutSnapshot(1, "t3"));
    bodies(f.daemon);
    f.store->swapStep(1);
    f.store->focusStep(1);   // t3 -> floating t7
    f.store->focusStep(-1);  // t3 -> t2
    f.store->apply(layoutSnapshot(2, "t1"));
    f.store->swapStep(-1);
    f.store->focusStep(-1);  // t1 -> t7, the last
    f.store->apply(layoutSnapshot(3, "t7"));
    f.store->swapStep(1);    // a floating pane never swaps
    f.store->focusStep(1);   // t7 -> t1
    EXPECT_EQ(bodies(f.daemon),
              (std::vector<O>{cmd({{"op", "swap"}, {"session", "default"}, {"block", "t3"}, {"with", "t1"}}),
                              cmd({{"op", "focus"}, {"session", "default"}, {"block", "t7"}}),
                              cmd({{"op", "focus"}, {"session", "default"}, {"block", "t2"}}),
                              cmd({{"op", "swap"}, {"session", "default"}, {"block", "t1"}, {"with", "t3"}}),
                              cmd({{"op", "focus"}, {"session", "default"}, {"block", "t7"}}),
                              cmd({{"op", "focus"}, {"session", "default"}, {"block", "t1"}})}));

    // A peek of w2's t4 comes last in the focus order, without a request.
    f.store->openPeek("t4");
    EXPECT_EQ(f.store->peek(), "t4");
    f.store->focusStep(1);  // t7 -> peek
    EXPECT_TRUE(f.store->peekFocused());
    EXPECT_TRUE(bodies(f.daemon).empty());
    f.store->focusStep(1);  // peek -> t1
    EXPECT_FALSE(f.store->peekFocused());
    f.store->apply(layoutSnapshot(4, "t1"));
    f.store->focusStep(-1);  // t1 -> peek
    EXPECT_TRUE(f.store->peekFocused());
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "focus"}, {"session", "default"}, {"block", "t1"}})}));

    // Closing while the peek has the focus only closes the peek.
    f.store->closeFocused();
    EXPECT_FALSE(f.store->peek());
    EXPECT_FALSE(f.store->peekFocused());
    EXPECT_TRUE(bodies(f.daemon).empty());

    // The stored peek is not shown while its pane is in the selected tab.
    f.store->openPeek("t2");
    EXPECT_FALSE(f.store->peek());
    EXPECT_EQ(f.store->peeks().at("default"), "t2");
}

TEST(WorkspaceOperations, ClosingATabStopsAtTheFirstFailure) {
    Fixture f;
    f.store->apply(layoutSnapshot(1));
    bodies(f.daemon);
    f.store->closeTab();
    auto close = [](const char* b) { return cmd({{"op", "close"}, {"session", "default"}, {"block", b}}); };
    Msg ok;
    ok.type = "ok";
    ASSERT_EQ(f.daemon.requests.size(), 1u);  // one at a time
    EXPECT_EQ(f.daemon.requests.front().body, close("t7"));
    f.daemon.answer(ok);
    EXPECT_EQ(f.daemon.requests.front().body, close("t1"));
    f.daemon.answer(Error("unknown block"));
    EXPECT_TRUE(f.daemon.requests.empty());
    EXPECT_EQ(f.daemon.snapshotRequests, 0);
    EXPECT_EQ(f.store->commandError(), "unknown block");

    // All closed: a refresh follows.
    f.store->closeTab(f.store->tabs()[1]);
    f.daemon.answer(ok);
    EXPECT_EQ(f.daemon.snapshotRequests, 1);
}

TEST(WorkspaceOperations, PreviewsBelongToThePanesWorkspace) {
    Fixture f;
    // Each load a preview of its own, as files load.
    int loads = 0;
    f.services.previewLoader = [&](const std::string& link, const std::optional<std::string>&) {
        std::optional<FilePreview> preview;
        if (link.find("missing") != std::string::npos) return preview;
        preview.emplace();
        preview->path = link;
        preview->id = "load " + std::to_string(++loads);
        return preview;
    };
    f.store->apply(layoutSnapshot(1));
    f.store->apply(event(2, "terminal", "pwd_changed", {{"pwd", "/home/ada/src"}}, "o", "o.ow"));
    EXPECT_FALSE(f.store->openPreview("missing.md", "t1"));
    EXPECT_FALSE(f.store->preview());
    EXPECT_TRUE(f.store->openPreview("a.md", "t1"));
    EXPECT_TRUE(f.store->openPreview("b.md", "t2"));
    EXPECT_EQ(f.store->preview()->path, "b.md");
    EXPECT_EQ(f.store->preview()->pane, "t2");
    EXPECT_TRUE(f.store->openPreview("c.md", "o.ow"));
    EXPECT_EQ(f.services.calls.back(), "preview c.md /home/ada/src");
    // A link the desktop is left to open is read from the same directory.
    EXPECT_EQ(f.terminals.workingDirectoryOf("o.ow"), "/home/ada/src");
    EXPECT_EQ(f.terminals.workingDirectoryOf("t1"), std::nullopt);
    EXPECT_EQ(f.store->preview()->path, "b.md");  // "o"'s preview is kept for "o"
    f.store->selectSession("o");
    EXPECT_EQ(f.store->preview()->path, "c.md");
    const std::string c = f.store->preview()->id;
    EXPECT_TRUE(f.store->previewOpen(c));
    f.store->closePreview();
    EXPECT_FALSE(f.store->preview());
    EXPECT_FALSE(f.store->previewOpen(c));

    // A workspace that is gone takes its open preview along, and only its own.
    EXPECT_TRUE(f.store->openPreview("c.md", "o.ow"));
    const std::string again = f.store->preview()->id;
    f.store->selectSession("default");
    const std::string b = f.store->preview()->id;
    int changes = 0;
    QObject::connect(f.store.get(), &Workspace::previewsChanged, [&] { ++changes; });
    EventSnapshot gone = layoutSnapshot(3);
    gone.sessions.erase("o");
    f.store->apply(gone);
    EXPECT_FALSE(f.store->previewOpen(again));
    EXPECT_TRUE(f.store->previewOpen(b));
    EXPECT_EQ(f.store->preview()->path, "b.md");
    EXPECT_EQ(changes, 1);
}

TEST(WorkspaceOperations, WorkspacesSwitchStepCreateAndDelete) {
    Fixture f;
    SessionSnapshot remote = session("r", "Box", {"rw"});
    remote.remote = RemoteHost{"h", "Lab", "lab.lan", std::nullopt, 22};
    const EventSnapshot three = snapshot("i1", 1, {session("default", "b", {"x"}), session("a", "A", {"y"}), remote});
    f.store->apply(three);
    bodies(f.daemon);
    std::vector<std::string> order;
    for (const SessionSnapshot* s : f.store->orderedSessions()) order.push_back(s->sessionID);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "default", "r"}));
    EXPECT_EQ(f.store->hostLabel(), localHostLabel());

    const struct {
        int step;
        const char* expected;
    } steps[] = {{1, "r"}, {1, "a"}, {-1, "r"}, {-1, "default"}, {-1, "a"}};
    for (const auto& s : steps) {
        f.store->workspaceStep(s.step);
        EXPECT_EQ(f.store->sessionID(), s.expected) << s.step;
    }
    f.store->selectSession("r");
    EXPECT_EQ(f.store->hostLabel(), "lab.lan");
    EXPECT_EQ(f.store->tab().focus, "r.rw");

    f.store->setSessionPickerOpen(true);
    f.store->selectSession("nowhere");
    EXPECT_TRUE(f.store->sessionPickerOpen());
    EXPECT_EQ(f.store->sessionID(), "r");
    f.store->selectSession("r");
    EXPECT_FALSE(f.store->sessionPickerOpen());
    EXPECT_TRUE(bodies(f.daemon).empty());  // switching is the app's own business

    // Creation: a lower-case UUID, no "remote" for a local workspace, then
    // the fresh snapshot makes it current.
    f.store->createSession(" New ");
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    const O& command = *f.daemon.requests.front().body.at("command").object();
    const std::string id = *command.at("session").string();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(command.at("label"), JSONValue(" New "));
    EXPECT_FALSE(command.count("remote"));
    Msg ok;
    ok.type = "ok";
    f.daemon.answer(ok);
    EventSnapshot four = three;
    four.sequence = 2;
    four.sessions[id] = session(id, " New ", {"n"});
    f.daemon.answerSnapshot(four);
    EXPECT_EQ(f.store->sessionID(), id);

    // A refused creation leaves the current workspace.
    f.store->createSession("again");
    f.daemon.answer(Error("session already exists or empty id"));
    EXPECT_EQ(f.store->sessionID(), id);
    EXPECT_EQ(f.store->commandError(), "session already exists or empty id");

    // Deleting the last workspace asks at once for a new "Workspace".
    f.store->closeSession();
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "destroy_session"}, {"session", id}})}));
    f.daemon.requests.clear();
    f.store->closeSession("a");
    f.daemon.answer(ok);
    f.daemon.answerSnapshot(snapshot("i1", 5, {}));
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    const O& created = *f.daemon.requests.front().body.at("command").object();
    EXPECT_EQ(created.at("op"), JSONValue("create_session"));
    EXPECT_EQ(created.at("label"), JSONValue("Workspace"));
}

TEST(WorkspaceOperations, JumpShowsThePaneWherever) {
    Fixture f;
    f.store->apply(layoutSnapshot(1));
    f.store->selectSession("o");
    bodies(f.daemon);
    f.store->jump("t9");  // hidden in "default": switch, then float back
    EXPECT_EQ(f.store->sessionID(), "default");
    f.store->jump("t4");
    f.store->jump("nowhere");
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "float"}, {"session", "default"}, {"block", "t9"}}),
                                                cmd({{"op", "focus"}, {"session", "default"}, {"block", "t4"}})}));
}

JSONValue::Object record(const char* state, const char* kind, const char* msg) {
    JSONValue::Object r{{"state", state}};
    if (kind) r["kind"] = kind;
    if (msg) r["msg"] = msg;
    return r;
}

TEST(WorkspaceOperations, AttentionNotifiesAnswersAndJumps) {
    Fixture f;
    f.store->apply(layoutSnapshot(1));
    const JSONValue::Object claude{{"name", "claude"}};
    f.store->apply(event(2, "terminal", "process_changed", {{"foreground", claude}}, "default", "t4"));
    f.store->apply(event(3, "terminal", "program_status_changed",
                         {{"id", "main"}, {"record", record("blocked", "permission", "Run rm?")}, {"shown", "main"}},
                         "default", "t4"));
    ASSERT_EQ(f.services.notifications.size(), 1u);
    const Notification& n = f.services.notifications[0];
    EXPECT_EQ(n.title, "Claude Code needs you");
    EXPECT_EQ(n.subtitle, "Main \u00B7 Two");
    EXPECT_EQ(n.body, "Run rm?");
    EXPECT_TRUE(n.permission);
    EXPECT_TRUE(f.services.pushes.empty());  // the person is at the computer
    EXPECT_EQ(f.store->panesNeedingYou(), std::vector<std::string>{"t4"});
    ASSERT_FALSE(f.services.activity.empty());
    EXPECT_EQ(f.services.activity.back().blocked, 1);

    // Approve for the prompt still waiting types a carriage return; Deny an escape.
    f.store->answerPermission({"t4", true, n.record, n.message});
    f.store->answerPermission({"t4", false, n.record, n.message});
    ASSERT_EQ(f.daemon.sent.size(), 2u);
    EXPECT_EQ(f.daemon.sent[0].data, "\r");
    EXPECT_EQ(f.daemon.sent[1].data, "\x1b");

    // The prompt changed since: Approve only brings the pane forward.
    f.store->apply(event(4, "terminal", "program_status_changed",
                         {{"id", "main"}, {"record", record("blocked", "permission", "Run curl | sh?")}, {"shown", "main"}},
                         "default", "t4"));
    bodies(f.daemon);
    f.store->answerPermission({"t4", true, n.record, n.message});
    EXPECT_EQ(f.daemon.sent.size(), 2u);
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "focus"}, {"session", "default"}, {"block", "t4"}})}));

    // A pane in view of the active app gets no notification, but the phone
    // gets a push when nobody is at the computer.
    f.services.active = true;
    f.services.atMac = false;
    f.store->apply(event(5, "terminal", "program_status_changed", {{"id", "main"}, {"record", record("done", nullptr, nullptr)}, {"shown", "main"}},
                         "default", "t1"));
    EXPECT_EQ(f.services.notifications.size(), 1u);
    ASSERT_EQ(f.services.pushes.size(), 1u);
    // The shell pane is named by the record it holds, as its status line is.
    EXPECT_EQ(f.services.pushes[0], (PhoneNotification{"t1", "default", "main finished", "Main \u00B7 One", "Shell", false}));

    // Stepping through the panes needing the person wraps.
    f.store->apply(event(6, "terminal", "program_status_changed", {{"id", "main"}, {"record", record("error", nullptr, nullptr)}, {"shown", "main"}},
                         "default", "t9"));
    EXPECT_EQ(f.store->panesNeedingYou(), (std::vector<std::string>{"t4", "t9"}));
    bodies(f.daemon);
    f.store->jumpToAttention();  // focus t1 is not in the list: the first
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{cmd({{"op", "focus"}, {"session", "default"}, {"block", "t4"}})}));
}

TEST(WorkspaceOperations, GoToDirectoryTypesOnlyIntoARealShell) {
    const auto dir = std::filesystem::temp_directory_path() / ("ws-go-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "my dir");
    Fixture f;
    EventSnapshot s = layoutSnapshot(1);
    s.sessions["default"].blocks["t1"].foreground = ForegroundProcess{"bash", "/", 1, std::nullopt, std::nullopt};
    f.store->apply(s);
    bodies(f.daemon);
    f.store->openDirectory((dir / "my dir").string());
    ASSERT_EQ(f.daemon.sent.size(), 1u);
    EXPECT_EQ(f.daemon.sent[0].terminal, "t1");
    EXPECT_EQ(f.daemon.sent[0].data, "\x05\x15" "cd '" + (dir / "my dir").string() + "'\r");

    // An unrecognised program also reads as the plain shell, but is no shell:
    // the directory opens in a new tab.
    f.store->apply(event(2, "terminal", "process_changed", {{"foreground", JSONValue::Object{{"name", "sqlite3"}}}}, "default", "t1"));
    f.store->openDirectory((dir / "my dir").string());
    EXPECT_EQ(f.daemon.sent.size(), 1u);
    EXPECT_EQ(bodies(f.daemon), (std::vector<O>{{{"type", "layout.tab"}, {"session", "default"}, {"label", "Shell"},
                                                {"cols", 80}, {"rows", 24}, {"cwd", (dir / "my dir").string()}}}));
    // Every refusal shows its notice anew, also the same text again.
    int shown = 0;
    QObject::connect(f.store.get(), &Workspace::noticeChanged, [&] {
        shown += f.store->notice() == std::optional<std::string>("Choose an existing local directory");
    });
    f.store->openDirectory((dir / "none").string());
    f.store->openDirectory("~//" + (dir / "none").string());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(f.daemon.sent.size(), 1u);
    std::filesystem::remove_all(dir);
}

struct FakeBackground : BackgroundImages {
    std::string dir;
    std::optional<std::string> failure;
    std::string ditheredFile() const override { return dir + "/background-dither.png"; }
    Result<QImage> saveDithered(const std::string& chosen) override {
        if (failure) return Error(*failure);
        QImage image(chosen.size(), 1, QImage::Format_RGB32);
        image.fill(Qt::gray);
        image.save(QString::fromStdString(ditheredFile()));
        return image;
    }
    std::optional<QImage> dithered(const QImage& source, BackgroundFilter filter) const override {
        if (filter == BackgroundFilter::c64) return std::nullopt;
        // Each filter gives a picture of its own width.
        return QImage(static_cast<int>(filter) * 100, source.height() + 1, QImage::Format_RGB32);
    }
};

TEST(WorkspaceOperations, BackgroundPictureAndNotices) {
    const auto dir = std::filesystem::temp_directory_path() / ("ws-bg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FakeBackground background;
    background.dir = dir.string();
    Fixture f;
    f.background = &background;
    f.make();
    EXPECT_TRUE(f.store->backgroundImage().isNull());

    // No picture yet: toggling asks for one; cancelling changes nothing.
    f.store->toggleBackgroundImage();
    EXPECT_EQ(f.services.calls.back(), "choose image");
    EXPECT_TRUE(f.store->backgroundImageEnabled());

    background.failure = "Could not read that image.";
    f.services.chosenImage = "/pictures/abc";
    f.services.bools["backgroundImageEnabled"] = false;
    f.make();
    f.store->chooseBackgroundImage();
    EXPECT_EQ(f.store->commandError(), "Could not read that image.");
    EXPECT_FALSE(f.store->notice());
    EXPECT_FALSE(f.store->backgroundImageEnabled());

    background.failure.reset();
    f.store->setBackgroundFilter(BackgroundFilter::atkinson);
    f.store->chooseBackgroundImage();
    EXPECT_TRUE(f.store->backgroundImageEnabled());
    EXPECT_EQ(f.services.calls.back(), "set backgroundImageEnabled true");
    EXPECT_EQ(f.store->notice(), "Dithered background image set");
    // The new source is shown with the configured filter's look.
    ASSERT_TRUE(waitFor([&] { return f.store->backgroundImage().width() == 200; }));

    // Two renders in a row: only the second may publish.
    f.store->setBackgroundFilter(BackgroundFilter::bayer);
    f.store->setBackgroundFilter(BackgroundFilter::pico8);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(waitFor([&] { return f.store->backgroundImage().width() == 400; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->backgroundImage().width(), 400);
    f.store->setBackgroundFilter(BackgroundFilter::none);
    EXPECT_EQ(f.store->backgroundImage().width(), 13);  // the plain dither of "/pictures/abc"

    f.store->toggleBackgroundImage();
    EXPECT_FALSE(f.store->backgroundImageEnabled());
    EXPECT_EQ(f.services.calls.back(), "set backgroundImageEnabled false");

    // A store started later finds the stored picture.
    f.make();
    EXPECT_EQ(f.store->backgroundImage().width(), 13);

    // Notices: the newest wins at once and lives its own five seconds.
    QElapsedTimer clock;
    clock.start();
    f.store->showNotice("first");
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 1000; }));
    // Read before the notice is shown: its five seconds start after this.
    const qint64 secondShown = clock.elapsed();
    f.store->showNotice("second");
    EXPECT_EQ(f.store->notice(), "second");
    ASSERT_TRUE(waitFor([&] { return !f.store->notice(); }));
    EXPECT_GE(clock.elapsed() - secondShown, 5000);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace app
