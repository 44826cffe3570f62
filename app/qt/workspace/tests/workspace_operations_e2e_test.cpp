// The store's operations against the real daemon, with a recording proxy
// between the store and the daemon client: the exact request bodies, and the
// daemon's answers to them.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/finding/go_directory.h"
#include "app/core/tests/store_fakes.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"
#include "support/base64.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::waitFor;
using workspace_fixture::cmd;

using O = JSONValue::Object;
using testing::HeadlessPane;

// Runs a workspace store and a terminal store on one daemon client, against a daemon process
// started for each test. Requests from both stores pass through the proxy, which records the body,
// forwards it and later files the reply beside it. A test notes the current request count as a
// mark, calls a store operation and compares the bodies recorded since. Replies and events arrive
// later, so tests poll with waitFor until the store has settled before they go on. callDaemon uses
// the client directly, so its requests bypass the record and act like those of another client.
struct RecordingProxy : DaemonLink {
    struct Request {
        O body;
        std::optional<Result<Msg>> reply;
    };
    explicit RecordingProxy(DaemonClientCore& core) : real(core) {}
    void request(O body, ReplyHandler handler) override {
        // Recorded before forwarding, so a test can check the body as soon as the store call
        // returns. It is a copy because the original is moved on below.
        requests.push_back(Request{body, std::nullopt});
        const std::size_t index = requests.size() - 1;
        // The callback keeps an index, not a reference, because later requests may make the vector
        // reallocate before this reply arrives.
        real.request(std::move(body), [this, index, handler = std::move(handler)](Result<Msg> reply) {
            // Stored before the handler runs, since the handler receives the reply by move and may
            // itself send further requests.
            requests[index].reply = reply;
            handler(std::move(reply));
        });
    }
    void snapshot(SnapshotHandler handler) override { real.snapshot(std::move(handler)); }
    void send(const Msg& m) override {
        sent.push_back(m);
        real.send(m);
    }
    // The bodies recorded since `from` whose "type" is `type`.
    std::vector<O> since(std::size_t from, const std::string& type) const {
        std::vector<O> out;
        // `from` is an earlier value of requests.size(), so the result is empty when nothing was
        // sent since. at() needs each recorded body to have a "type".
        for (std::size_t i = from; i < requests.size(); ++i)
            if (requests[i].body.at("type") == JSONValue(type)) out.push_back(requests[i].body);
        return out;
    }
    // Takes no mark: the result covers all input since SetUp, so counts in a test add up from step
    // to step.
    std::vector<Msg> inputsTo(const std::string& terminal) const {
        std::vector<Msg> out;
        for (const Msg& m : sent)
            if (m.type == "input" && m.terminal == terminal) out.push_back(m);
        return out;
    }

    CoreDaemonLink real;
    std::vector<Request> requests;
    std::vector<Msg> sent;
};

// Checks the 8-4-4-4-12 layout with lower-case hex digits; version and variant digits are not
// looked at.
bool isLowerUUID(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash position accepts only a dash, and the other positions only a hex digit: 'a' at
        // index 8 fails, and so does 'A' at index 0.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Each object built in SetUp uses the ones built before it, which fixes the order of construction
// and, in reverse, of TearDown.
class StoreOperationsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        socket = home.path() / ".orvane/daemon.sock";
        daemon = std::make_unique<e2e::DaemonProcess>(home.path(), socket);
        // The client is created only once the daemon accepts connections. If this fails,
        // GoogleTest skips the test body but still runs TearDown, where reset() on a null pointer
        // does nothing.
        ASSERT_TRUE(daemon->waitAccepting());
        client = std::make_unique<DaemonClient>(socket.string(), e2e::daemonExe());
        proxy = std::make_unique<RecordingProxy>(client->core());
        // Called when a terminal needs a pane. The test keeps a share of it in `panes` to read its
        // screen later.
        terminals = std::make_unique<TerminalStore>(*proxy, [this](const std::string& id) {
            auto pane = std::make_shared<HeadlessPane>(100, 24);
            panes[id] = pane;
            return pane;
        });
        terminals->install(client->hooks());
        // Nothing in the fixture starts the client directly; the store does so through the lambda
        // it is given.
        store = std::make_unique<Workspace>(*proxy, client->hooks(), [this] { client->start(); }, *terminals, services,
                                            home.path().string());
        // The first tab is requested by the store itself. Waiting for it, and for the end of the
        // refresh, keeps start-up layout requests out of what a test records after its mark.
        ASSERT_TRUE(waitFor([&] { return store->tabs().size() == 1 && !store->refreshing(); }));
    }
    // The store goes first because it refers to the terminals, the proxy and the client's hooks;
    // the proxy wraps the client's core, so it goes before the client. The daemon stops last.
    void TearDown() override {
        store.reset();
        terminals.reset();
        proxy.reset();
        client.reset();
        daemon.reset();
    }
    // The check for no tabs lets this be polled at moments when the workspace has none.
    std::vector<std::string> docked() const { return store->tabs().empty() ? std::vector<std::string>{} : store->tab().layout.panes(); }

    // Declared first, so it is destroyed after all the other members.
    e2e::TempDir home;
    std::filesystem::path socket;
    std::unique_ptr<e2e::DaemonProcess> daemon;
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<RecordingProxy> proxy;
    std::map<std::string, std::shared_ptr<HeadlessPane>> panes;
    std::unique_ptr<TerminalStore> terminals;
    workspace_fixture::FakeServices services;
    std::unique_ptr<Workspace> store;
};

TEST_F(StoreOperationsEndToEnd, SplitResizeAndTabClosesStoppingAtTheFirstFailure) {
    const std::string first = store->tab().focus;
    std::size_t mark = proxy->requests.size();
    store->split(Axis::horizontal);
    // The request carries 80 by 24, not the 100 columns the fixture gives its panes.
    EXPECT_EQ(proxy->since(mark, "layout.split"),
              (std::vector<O>{{{"type", "layout.split"}, {"session", "default"}, {"block", first},
                               {"axis", "horizontal"}, {"cols", 80}, {"rows", 24}}}));
    ASSERT_TRUE(waitFor([&] { return docked().size() == 2 && !store->refreshing(); }));

    // An out-of-range ratio goes out clamped, and the daemon takes it.
    mark = proxy->requests.size();
    // The empty path names the root split, the only one so far. The ratio 1.3 is cut to 0.95.
    store->resize({}, 1.3);
    EXPECT_EQ(proxy->since(mark, "layout.command"),
              (std::vector<O>{cmd({{"op", "resize"}, {"session", "default"}, {"window", store->tab().id},
                                   {"path", JSONValue::Array{}}, {"ratio", 0.95}})}));
    // isPane() is tested first because only a split has a ratio.
    ASSERT_TRUE(waitFor([&] { return !store->tab().layout.isPane() && store->tab().layout.ratio() == 0.95; }));
    EXPECT_FALSE(store->commandError());

    store->split(Axis::vertical);
    ASSERT_TRUE(waitFor([&] { return docked().size() == 3 && !store->refreshing(); }));
    // A copy, so it keeps all three panes when the store's own tab changes.
    const Tab stale = store->tab();
    const std::vector<std::string> three = stale.layout.panes();

    // Another client closes the middle pane; closing the tab as the store
    // last saw it closes the first, fails on the second and goes no further.
    ASSERT_TRUE(callDaemon(*client, cmd({{"op", "close"}, {"session", "default"}, {"block", three[1]}})).ok());
    mark = proxy->requests.size();
    // The refresh that follows the first close's events clears the error
    // again, so every error shown is collected.
    std::vector<std::string> errors;
    // The signal also fires when the error is cleared, hence the check before collecting.
    QObject::connect(store.get(), &Workspace::commandErrorChanged, [&] {
        if (store->commandError()) errors.push_back(*store->commandError());
    });
    store->closeTab(stale);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"unknown block"});
    const std::vector<O> closes = proxy->since(mark, "layout.command");
    // The first close succeeds and the second meets a pane that is already gone, so no request for
    // three[2] follows and that pane survives.
    EXPECT_EQ(closes, (std::vector<O>{cmd({{"op", "close"}, {"session", "default"}, {"block", three[0]}}),
                                      cmd({{"op", "close"}, {"session", "default"}, {"block", three[1]}})}));
    ASSERT_TRUE(waitFor([&] { return docked() == std::vector<std::string>{three[2]} && !store->refreshing(); }));
}

TEST_F(StoreOperationsEndToEnd, CreationSwitchingAndDeletingTheLastWorkspace) {
    std::size_t mark = proxy->requests.size();
    store->createSession("Second");
    // The store picks the new id itself, so the test can only wait for the current one to change.
    ASSERT_TRUE(waitFor([&] { return store->sessionID() != "default"; }));
    const std::string id = store->sessionID();
    EXPECT_TRUE(isLowerUUID(id)) << id;
    EXPECT_EQ(proxy->since(mark, "layout.command"),
              (std::vector<O>{cmd({{"op", "create_session"}, {"session", id}, {"label", "Second"}})}));
    ASSERT_TRUE(waitFor([&] { return store->tabs().size() == 1 && !store->refreshing(); }));
    EXPECT_EQ(store->name(), "Second");

    store->workspaceStep(1);
    // Checked without a wait: stepping changes the current workspace at once and needs no answer
    // from the daemon.
    EXPECT_EQ(store->sessionID(), "default");  // "Second", then "Workspace", wrapping
    store->workspaceStep(1);
    EXPECT_EQ(store->sessionID(), id);

    store->renameSession("Renamed");
    ASSERT_TRUE(waitFor([&] { return store->name() == "Renamed"; }));

    // Without an argument the current workspace is closed, and the store falls back to the
    // remaining one.
    store->closeSession();
    ASSERT_TRUE(waitFor([&] { return store->sessions().size() == 1 && store->sessionID() == "default"; }));
    mark = proxy->requests.size();
    store->closeSession("default");
    // The count is 1 both before and after, so it proves nothing alone; the changed id and the new
    // tab show that the replacement has arrived.
    ASSERT_TRUE(waitFor([&] {
        return store->sessions().size() == 1 && store->sessionID() != "default" && store->tabs().size() == 1;
    }));
    EXPECT_EQ(store->name(), "Workspace");
    EXPECT_TRUE(isLowerUUID(store->sessionID()));
    const std::vector<O> commands = proxy->since(mark, "layout.command");
    // Exactly two commands: the deletion, then the creation of a replacement under a fresh UUID
    // rather than the old "default".
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], cmd({{"op", "destroy_session"}, {"session", "default"}}));
    EXPECT_EQ(commands[1], cmd({{"op", "create_session"}, {"session", store->sessionID()}, {"label", "Workspace"}}));
    EXPECT_FALSE(store->commandError());
}

TEST_F(StoreOperationsEndToEnd, PermissionAnswersTypeOnlyWhileTheSamePromptWaits) {
    // An agent named claude (a copy of sleep under that name) in a tab of its own.
    const auto agent = home.path() / "claude";
    // The daemon goes by the program's name, and the argument 300 keeps the process alive while
    // the test runs.
    std::filesystem::copy_file("/bin/sleep", agent);
    auto spawned = callDaemon(*client, {{"type", "layout.tab"}, {"session", "default"}, {"cols", 80}, {"rows", 24},
                                  {"label", "Agent"}, {"command", JSONValue::Array{agent.string(), "300"}}});
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string pane = *spawned->terminal;
    // The store tells about a pane of a tab it holds: the report waits for
    // the refresh that brings the new tab in, which a busy machine can hold
    // back past the pane's first program.
    ASSERT_TRUE(waitFor([&] {
        return store->meta(pane).program == Program(Program::Kind::claude) && store->tabs().size() == 2 &&
               !store->refreshing();
    }));

    auto report = [&](const std::string& msg) {
        // The body is a list separated by semicolons. Base64 contains none, so a prompt with
        // semicolons of its own cannot break the list apart.
        return callDaemon(*client, {{"type", "status.report"}, {"session", "default"}, {"block", pane},
                              {"body", "id=perm;state=blocked;kind=permission;msg=" + base64::encode(msg)}});
    };
    ASSERT_TRUE(report("Allow <b>rm -rf build</b>?").ok());
    ASSERT_TRUE(waitFor([&] { return !services.notifications.empty(); }));
    // Copied for later: its record and message identify this prompt when it is answered, even
    // after another has taken its place.
    const Notification n = services.notifications.back();
    EXPECT_EQ(n.pane, pane);
    EXPECT_EQ(n.title, "Claude Code needs you");
    EXPECT_EQ(n.subtitle, "Workspace \u00B7 Agent");
    // The markup arrives as plain characters, neither stripped nor escaped.
    EXPECT_EQ(n.body, "Allow <b>rm -rf build</b>?");
    EXPECT_TRUE(n.permission);
    EXPECT_EQ(store->panesNeedingYou(), std::vector<std::string>{pane});

    store->answerPermission({pane, true, n.record, n.message});
    // The input is recorded during the call, so no wait is needed.
    ASSERT_EQ(proxy->inputsTo(pane).size(), 1u);
    EXPECT_EQ(proxy->inputsTo(pane)[0].data, "\r");

    // The agent asks something else meanwhile: a late Approve of the first
    // prompt only brings the pane forward.
    ASSERT_TRUE(report("Allow curl | sh?").ok());
    // The store must hold the new prompt before the late answer is given; until then the old one
    // would still match and the approval would be typed.
    ASSERT_TRUE(waitFor([&] { return store->meta(pane).record() && store->meta(pane).record()->msg == "Allow curl | sh?"; }));
    // Moves the focus to another pane first, so that bringing the agent's pane forward is a
    // visible change.
    store->selectTab(0);
    ASSERT_TRUE(waitFor([&] { return store->tab().focus != pane && !store->refreshing(); }));
    // Taken after the switch, so the focus command sent by selectTab is not counted.
    const std::size_t mark = proxy->requests.size();
    store->answerPermission({pane, true, n.record, n.message});
    // Still the one carriage return from the first approval.
    EXPECT_EQ(proxy->inputsTo(pane).size(), 1u);
    EXPECT_EQ(proxy->since(mark, "layout.command"),
              (std::vector<O>{cmd({{"op", "focus"}, {"session", "default"}, {"block", pane}})}));
    ASSERT_TRUE(waitFor([&] { return store->tab().focus == pane; }));
}

TEST_F(StoreOperationsEndToEnd, GoToDirectoryTypesIntoTheShellOrOpensATab) {
    const std::string pane = store->tab().focus;
    // Asking for the view creates the pane whose screen is read below; attaching must finish
    // before its output can be followed.
    auto view = terminals->view(pane);
    ASSERT_TRUE(waitFor([&] { return !terminals->isAttaching(pane); }));
    // The shell's own name, once the daemon has reported it (a shell may run
    // other programs while it starts).
    ASSERT_TRUE(waitFor([&] { return isKnownShell(store->foregroundProcess(pane).value_or("")); }))
        << store->foregroundProcess(pane).value_or("(none)");
    const auto target = home.path() / "it's here";
    std::filesystem::create_directories(target);
    store->openDirectory(target.string());
    ASSERT_EQ(proxy->inputsTo(pane).size(), 1u);
    // "~/" stays outside the quotes so that the shell expands it. An apostrophe cannot stand
    // inside single quotes, so "it's here" becomes 'it', an escaped apostrophe and 's here'. The
    // literal is split after \x15 because the "c" of "cd" would otherwise be read as another hex
    // digit of the escape.
    EXPECT_EQ(proxy->inputsTo(pane)[0].data, "\x05\x15" "cd ~/'it'\\''s here'\r");
    terminals->send(*view, "pwd\r");
    // The typed cd line shows the path with "~" and quotes, so the full path followed by a line
    // break comes from pwd and shows that the cd worked.
    ASSERT_TRUE(waitFor([&] { return panes.at(pane)->screen().find(target.string() + "\n") != std::string::npos; }))
        << panes.at(pane)->screen();

    // A directory whose name holds an escape sequence is never typed.
    const auto hostile = home.path() / "a\x1b]0;x\x07z";
    std::filesystem::create_directories(hostile);
    const std::size_t mark = proxy->requests.size();
    store->openDirectory(hostile.string());
    EXPECT_EQ(proxy->inputsTo(pane).size(), 2u);  // the cd and the pwd above
    // The path travels as the "cwd" value of a request, where no shell reads it.
    EXPECT_EQ(proxy->since(mark, "layout.tab"),
              (std::vector<O>{{{"type", "layout.tab"}, {"session", "default"}, {"label", "Shell"}, {"cols", 80},
                               {"rows", 24}, {"cwd", hostile.string()}}}));
    ASSERT_TRUE(waitFor([&] { return store->tabs().size() == 2 && !store->refreshing(); }));
    EXPECT_FALSE(store->commandError());

    store->openDirectory((home.path() / "missing").string());
    // A missing directory is reported as a notice, not through commandError.
    EXPECT_EQ(store->notice(), std::optional<std::string>("Choose an existing local directory"));
}

// Adding a host in the app: the daemon writes its hosts file, and the new
// workspace bound to the host becomes current.
TEST_F(StoreOperationsEndToEnd, AddingAHostWritesTheHostsFileAndOpensItsWorkspace) {
    const std::filesystem::path file = home.path() / "Library/Application Support/Orvane/hosts.json";
    // The list is also empty before the first hosts.list is answered, so the check below means
    // something only once that reply is in.
    ASSERT_TRUE(waitFor([&] { return std::any_of(proxy->requests.begin(), proxy->requests.end(), [](const auto& r) {
        return r.body.at("type") == JSONValue("hosts.list") && r.reply;
    }); }));
    EXPECT_TRUE(store->hosts().empty());

    store->addRemoteHost("Build box", "build.example", std::string("dev"), 2222);
    ASSERT_TRUE(waitFor([&] { return store->hosts().size() == 1; }));
    // A copy, since a later refresh may replace the store's list.
    const RemoteHost saved = store->hosts().front();
    EXPECT_TRUE(isLowerUUID(saved.id)) << saved.id;
    // The id is generated, so it is taken from the result; the other fields are compared with what
    // was entered.
    EXPECT_EQ(saved, (RemoteHost{saved.id, "Build box", "build.example", std::string("dev"), 2222}));

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Read without a wait, so the file must be complete by the time the store lists the host. The
    // comparison is exact: two-space indent, this key order, the port as a number and no line
    // break at the end.
    EXPECT_EQ(text.str(), "[\n  {\n    \"id\": \"" + saved.id +
                              "\",\n    \"label\": \"Build box\",\n    \"hostname\": \"build.example\",\n"
                              "    \"user\": \"dev\",\n    \"port\": 2222\n  }\n]");

    // The workspace arrives separately from the host list and needs a wait of its own;
    // currentSession() may be null until then.
    ASSERT_TRUE(waitFor([&] {
        const SessionSnapshot* current = store->currentSession();
        return current && current->remote == saved;
    }));
    // The new workspace takes its name from the host's label.
    EXPECT_EQ(store->name(), "Build box");
    EXPECT_FALSE(store->commandError());
}

}  // namespace
}  // namespace app
