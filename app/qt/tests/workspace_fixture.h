// The workspace store on an in-memory daemon link, with services that record
// what the store asks of them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tests/store_fakes.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/workspace/workspace.h"

namespace app::workspace_fixture {

using testing::FakeDaemonLink;
using testing::RecordingPane;

using qt_test::waitFor;

// A layout command as the store sends it.
inline JSONValue::Object cmd(JSONValue::Object fields) {
    // The fields nest under "command" instead of being merged, so their own "type" does not clash
    // with the outer one: {"type": "x"} becomes {"type": "layout.command", "command": {"type":
    // "x"}}.
    return JSONValue::Object{{"type", "layout.command"}, {"command", std::move(fields)}};
}

// Settable fields decide what the store is told, and the other fields keep what it asked for.
// `calls` gives the order across different services, but the badge, phone pushes and activity
// leave no entry there and must be checked in their own fields.
struct FakeServices : WorkspaceServices {
    std::map<std::string, std::string> strings;
    std::map<std::string, bool> bools;
    bool anyPaneClipboard = false;
    std::vector<std::string> calls;

    // A key a test has not set reads as no value, which differs from a key set to an empty string.
    std::optional<std::string> defaultString(const std::string& key) override {
        auto it = strings.find(key);
        return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<bool> defaultBool(const std::string& key) override {
        auto it = bools.find(key);
        return it == bools.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    bool clipboardFromAnyPane() override { return anyPaneClipboard; }
    bool notificationsAvailable() override { return true; }
    // Recorded twice: the pane in `calls` for its place among other requests, the whole
    // notification for its contents.
    void showNotification(const Notification& n) override {
        calls.push_back("notify " + n.pane);
        notifications.push_back(n);
    }
    void setBadge(int n) override { badge = n; }
    void publishAppearance(const MacAppearance& appearance) override {
        calls.push_back("appearance");
        published.push_back(appearance);
    }
    void refreshHosts() override { calls.push_back("hosts"); }
    // The request is recorded before the outcome is decided, so failed loads show in `calls` too.
    // Without a loader, "a.txt" with no directory records "preview a.txt -" and returns a preview
    // with that path, while a link containing "missing" returns nothing. A loader, when set,
    // overrides both results.
    std::optional<FilePreview> loadPreview(const std::string& link, const std::optional<std::string>& cwd) override {
        calls.push_back("preview " + link + " " + cwd.value_or("-"));
        if (previewLoader) return previewLoader(link, cwd);
        if (link.find("missing") != std::string::npos) return std::nullopt;
        FilePreview preview;
        preview.path = link;
        return preview;
    }
    void writeClipboard(const std::string& text) override { calls.push_back("clipboard " + text); }
    // Loads previews in place of the stand-in above, when set.
    std::function<std::optional<FilePreview>(const std::string&, const std::optional<std::string>&)> previewLoader;
    bool userAtMac() override { return atMac; }
    bool applicationActive() override { return active; }
    void sendPhonePush(const PhoneNotification& p) override { pushes.push_back(p); }
    void publishActivity(const AgentsState& state) override { activity.push_back(state); }
    // Writes to the map `defaultBool` reads, so the store sees its own change on the next read.
    void setDefaultBool(const std::string& key, bool value) override {
        bools[key] = value;
        calls.push_back("set " + key + (value ? " true" : " false"));
    }
    std::optional<std::string> chooseImageFile() override {
        calls.push_back("choose image");
        return chosenImage;
    }

    // Stays -1 until the first `setBadge`, so a badge set to 0 can be told from one never set.
    // Only the latest number is kept.
    int badge = -1;
    bool atMac = true;
    bool active = false;
    std::optional<std::string> chosenImage;
    std::vector<Notification> notifications;
    std::vector<PhoneNotification> pushes;
    std::vector<AgentsState> activity;
    std::vector<MacAppearance> published;
};

inline BlockSnapshot block(std::string id, bool running = true) {
    BlockSnapshot b;
    b.blockID = std::move(id);
    b.running = running;
    return b;
}

// Each tab gets one pane, whose block is named after session and tab: session("s", "S", {"a",
// "b"}) holds running blocks "s.a" and "s.b", with "b" active because the last tab wins.
inline SessionSnapshot session(std::string id, std::string label, std::vector<std::string> tabs,
                        std::uint64_t revision = 1) {
    SessionSnapshot s;
    s.sessionID = id;
    s.label = std::move(label);
    s.revision = revision;
    for (const std::string& t : tabs) {
        WindowSnapshot w;
        w.windowID = t;
        w.label = t;
        w.layout = Layout::pane(id + "." + t);
        w.selectedBlock = id + "." + t;
        s.windows.push_back(w);
        s.blocks[w.selectedBlock] = block(w.selectedBlock);
    }
    // With no tabs the active window is left unset, and a caller that adds windows itself must set
    // it.
    if (!tabs.empty()) s.activeWindow = tabs.back();
    return s;
}

inline EventSnapshot snapshot(std::string instance, std::uint64_t sequence, std::vector<SessionSnapshot> sessions) {
    EventSnapshot s;
    s.protocolVersion = 2;
    s.instance = std::move(instance);
    s.sequence = sequence;
    // The move takes effect only in the assignment, after the key has been read from `x`. Of two
    // sessions with the same id, the later one replaces the earlier.
    for (SessionSnapshot& x : sessions) s.sessions[x.sessionID] = std::move(x);
    return s;
}

// The instance is fixed at "i1", the one `layoutSnapshot` uses, so these events belong with that
// snapshot. For "terminal" the third argument becomes the name under type "block_event"; for other
// categories it is the type and the name stays unset.
inline EventEnvelope event(std::uint64_t sequence, std::string category, std::string nameOrType,
                    JSONValue::Object payload, std::optional<std::string> sessionID = std::nullopt,
                    std::optional<std::string> blockID = std::nullopt) {
    EventEnvelope e;
    e.instance = "i1";
    e.sequence = sequence;
    e.category = category;
    if (category == "terminal") {
        e.type = "block_event";
        e.name = std::move(nameOrType);
    } else {
        e.type = std::move(nameOrType);
    }
    e.sessionID = std::move(sessionID);
    e.blockID = std::move(blockID);
    e.payload = JSONValue(std::move(payload));
    return e;
}

// A workspace "default" with one tab w1 holding docked t1, t2, t3 and
// floating t7 (focus `focus`, zoomed when `zoomed`), a tab w2 holding t4, a
// hidden t9, and a workspace "o" with tab ow holding o1.
inline EventSnapshot layoutSnapshot(std::uint64_t sequence, const std::string& focus = "t1", bool zoomed = false) {
    SessionSnapshot d = session("default", "Main", {});
    WindowSnapshot w1;
    w1.windowID = "w1";
    w1.label = "One";
    // Nested halves: t1 has one half, and t2 and t3 share the other, a quarter of the area each.
    w1.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"),
                              Layout::split(Axis::vertical, 0.5, Layout::pane("t2"), Layout::pane("t3")));
    // Taken as given, without a check that w1 holds it; the floating t7 works as well as a docked
    // pane.
    w1.selectedBlock = focus;
    if (zoomed) w1.zoomedBlock = focus;
    w1.floating = std::vector<FloatingPane>{{"t7", {0.2, 0.2, 0.6, 0.6}}};
    WindowSnapshot w2;
    w2.windowID = "w2";
    w2.label = "Two";
    w2.layout = Layout::pane("t4");
    w2.selectedBlock = "t4";
    d.windows = {w1, w2};
    d.activeWindow = "w1";
    // Blocks are listed flat for the whole session, so the floating t7 and the hidden t9 need
    // entries although no layout tree names them.
    for (const char* b : {"t1", "t2", "t3", "t4", "t7", "t9"}) d.blocks[b] = block(b);
    d.hidden = std::vector<std::string>{"t9"};
    return snapshot("i1", sequence, {d, session("o", "Other", {"ow"})});
}

// Member order matters: the store is built from the members above it, so it is declared last and
// destroyed first. The terminals' factory captures `this` and fills `views`, so the fixture must
// stay at one address.
struct Fixture {
    FakeDaemonLink daemon;
    FakeServices services;
    DaemonClientCore::Hooks hooks;
    // Shares ownership of the panes, so a test can still inspect one after the store lets it go. A
    // second pane made for the same id replaces the first here.
    std::map<std::string, std::shared_ptr<RecordingPane>> views;
    TerminalStore terminals{daemon, [this](const std::string& id) {
                                auto v = std::make_shared<RecordingPane>();
                                views[id] = v;
                                return v;
                            }};
    bool started = false;
    BackgroundImages* background = nullptr;
    std::unique_ptr<Workspace> store;

    Fixture() { make(); }
    // Can be called again to build a new store after changing `hooks`, `background` or the
    // services' answers. The daemon's requests, the recorded calls and `started` carry over, and
    // the new store is constructed before the old one is destroyed.
    void make() {
        store = std::make_unique<Workspace>(daemon, hooks, [this] { started = true; }, terminals, services,
                                            "/home/ada", background);
        // The start-up's "hosts.list", answered with no hosts so that tests
        // see only the requests they cause.
        if (!daemon.requests.empty() && daemon.requests.front().body.at("type") == JSONValue("hosts.list")) {
            Msg none;
            none.type = "hosts.list";
            none.hosts = std::vector<RemoteHost>{};
            daemon.answer(none);
        }
    }
};

}  // namespace app::workspace_fixture
