// The agent views' cost per status update, and the app's CPU while agents
// report (run it under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/debug/bench/agent_glance_bench [seconds]
//
// 1. Families and the summary for 200 tabs of 10 panes: a fresh AgentFamily,
//    every tab's agents, subagents, nesting, task state and spinner, and the
//    workspace's record states, per update.
// 2. The vertical sidebar rebuilt for 50 workspaces (4 tabs of 1 to 3 panes,
//    with agents), per update, laid out and drawn in a real window.
// 3. The app against the real daemon with 20 agents in tabs of their own,
//    each reporting its status once a second (OSC 7501, alternating working
//    and done): this process's CPU over the measured seconds, with the tab
//    strip and with the sidebar, beside the same 20 panes quiet.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/agents/agent_family.h"
#include "app/core/agents/agent_summary.h"
#include "app/core/workspace/tab_task_state.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/agents/git_heads.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/vertical_tab_sidebar.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"

namespace {

using namespace app;

ProgramStatus record(const char* state) {
    ProgramStatus r;
    r.state = state;
    return r;
}

// Seconds of CPU this process used so far (user and system), from /proc.
double cpuSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void familiesAndSummary() {
    constexpr int kTabs = 200, kPanes = 10;
    std::map<std::string, PaneMeta> metas;
    SessionSnapshot session;
    std::vector<Tab> tabs;
    for (int t = 0; t < kTabs; ++t) {
        WindowSnapshot w;
        w.windowID = "w" + std::to_string(t);
        std::vector<std::string> panes;
        for (int p = 0; p < kPanes; ++p) {
            const std::string id = "t" + std::to_string(t * kPanes + p);
            panes.push_back(id);
            PaneMeta& m = metas[id];
            m.statuses[""] = record(p % 3 == 0 ? "working" : p % 3 == 1 ? "done" : "blocked");
            m.shown = "";
            m.started = double(t * kPanes + p);
            // Every fifth tab is made of sub-agents of the tab before it.
            if (t % 5 == 4) m.parent = "t" + std::to_string((t - 1) * kPanes);
            if (p == 0) {
                m.program = Program(Program::Kind::claude);
                m.subagents["agent/a"] = record("working");
                m.subagents["agent/b"] = record("done");
            }
        }
        w.layout = Layout::pane(panes[0]);
        for (int p = 1; p < kPanes; ++p)
            w.layout = Layout::split(Axis::horizontal, 0.5, w.layout, Layout::pane(panes[std::size_t(p)]));
        w.selectedBlock = panes[0];
        session.windows.push_back(w);
        tabs.push_back(Tab::from(w));
    }
    const PaneMeta fallback;
    const PaneMetaLookup lookup = [&](const std::string& id) -> const PaneMeta& {
        auto it = metas.find(id);
        return it == metas.end() ? fallback : it->second;
    };
    QElapsedTimer timer;
    timer.start();
    long updates = 0;
    std::size_t sink = 0;
    while (timer.elapsed() < 2000) {
        // One status update, then everything the views derive from it.
        metas["t" + std::to_string((updates * 7) % (kTabs * kPanes))].statuses[""] =
            record(updates % 2 ? "working" : "done");
        const AgentFamily family(tabs, lookup);
        for (const Tab& tab : tabs) {
            const auto agents = family.agents(tab);
            const auto natives = family.natives(tab, agents);
            const TabTaskState state = taskState(tab, lookup);
            sink += agents.size() + natives.size() + family.isNested(tab) + tabSpins(state, agents, natives, lookup);
        }
        sink += std::size_t(countAgentStates(sessionAgentStates(&session, lookup)).working);
        ++updates;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("families and summary, %d tabs x %d panes: %.0f updates/s (%.2f ms per update) [%zu]\n", kTabs, kPanes,
                double(updates) / seconds, 1000 * seconds / double(updates), sink % 10);
}

void sidebarRebuild() {
    using namespace workspace_fixture;
    Fixture f;
    std::vector<SessionSnapshot> sessions;
    for (int s = 0; s < 50; ++s) {
        const std::string id = "s" + std::to_string(s);
        SessionSnapshot session = workspace_fixture::session(id, "Workspace " + std::to_string(s), {"a", "b", "c", "d"});
        // Tab b's pane is a sub-agent of tab a's (a nested tab); tab c has a
        // split; every pane reports.
        session.blocks[id + ".b"].parent = id + ".a";
        session.windows[2].layout = Layout::split(Axis::vertical, 0.5, Layout::pane(id + ".c"), Layout::pane(id + ".c2"));
        session.blocks[id + ".c2"] = block(id + ".c2");
        for (auto& [bid, b] : session.blocks) {
            b.statuses.records[""] = record(bid.back() == 'a' ? "working" : "done");
            b.statuses.records["task"] = record("blocked");
            b.statuses.shown = "";
        }
        sessions.push_back(std::move(session));
    }
    std::uint64_t sequence = 1;
    f.store->apply(snapshot("i1", sequence, sessions));
    DaemonClient idle("/nonexistent/orvane-bench.sock", "/nonexistent/orvane-daemon");
    GitHeads heads;
    QElapsedTimer first;
    first.start();
    VerticalTabSidebar sidebar(*f.store, idle, heads);
    sidebar.resize(194, 800);
    sidebar.show();
    QCoreApplication::processEvents();
    std::printf("sidebar first build, 50 workspaces: %.2f ms\n", double(first.nsecsElapsed()) / 1e6);
    // Each round one agent of one workspace changes state (outside the
    // measured time, as the store applies it), then the sidebar follows.
    QElapsedTimer wall;
    wall.start();
    qint64 spent = 0;
    long rebuilds = 0;
    while (wall.elapsed() < 2000) {
        SessionSnapshot& changed = sessions[std::size_t(rebuilds % 50)];
        ProgramStatus& r = changed.blocks[changed.sessionID + ".a"].statuses.records[""];
        r = record(r.state == "working" ? "done" : "working");
        f.store->apply(snapshot("i1", ++sequence, sessions));
        QElapsedTimer timer;
        timer.start();
        sidebar.refresh();
        sidebar.repaint();
        QCoreApplication::processEvents();
        spent += timer.nsecsElapsed();
        ++rebuilds;
    }
    const double seconds = double(spent) / 1e9;
    std::printf("sidebar update, 50 workspaces, one agent's state changed: %.0f updates/s (%.2f ms per update)\n",
                double(rebuilds) / seconds, 1000 * seconds / double(rebuilds));
}

int agentsReporting(int argc, char** argv, int seconds) {
    app::e2e::TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    const std::filesystem::path socket = home.path() / ".orvane/daemon.sock";
    app::e2e::DaemonProcess daemon(home.path(), socket);
    if (!daemon.waitAccepting()) {
        std::fprintf(stderr, "agent_glance_bench: the daemon does not accept connections\n");
        return 1;
    }
    (void)argc;
    (void)argv;
    DaemonClient client(socket.string(), app::e2e::daemonExe());
    DaemonClient reporter(socket.string(), app::e2e::daemonExe());
    reporter.start();
    if (!qt_test::waitFor([&] { return reporter.core().live(); })) return 1;
    OrvaneApp orvane(client, home.path().string());
    MainWindow& window = orvane.window();
    window.resize(1240, 760);
    window.show();
    Workspace& ws = orvane.workspace();
    if (!qt_test::waitFor([&] { return !ws.tabs().empty(); })) return 1;
    // A file the agents wait on: while it exists they report.
    const std::string go = (home.path() / "report").string();
    const std::string loop =
        "while :; do if [ -e " + go + " ]; then printf '\\033]7501;state=working\\007'; sleep 1; "
        "printf '\\033]7501;state=done\\007'; sleep 1; else sleep 0.2; fi; done";
    for (int i = 0; i < 20; ++i) {
        auto spawned = qt_test::callDaemon(reporter, {{"type", "layout.tab"}, {"session", "default"}, {"cols", 80},
                                                      {"rows", 24}, {"label", "agent " + std::to_string(i)},
                                                      {"command", JSONValue::Array{"sh", "-c", loop}}});
        if (!spawned.ok()) {
            std::fprintf(stderr, "agent_glance_bench: %s\n", spawned.message().c_str());
            return 1;
        }
    }
    qt_test::waitFor([&] { return ws.tabs().size() == 21; });
    // The app's own event loop, left alone for a while: polling it instead
    // would put the poll's cost on the app.
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto measure = [&](const char* what) {
        runFor(2000);  // settle
        const double before = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        runFor(seconds * 1000);
        const double used = cpuSeconds() - before;
        std::printf("app CPU, %s: %.1f %% of a core over %d s\n", what, 100 * used / (double(timer.elapsed()) / 1000),
                    seconds);
    };
    measure("20 agent panes quiet, tab strip");
    std::ofstream(go) << "";
    measure("20 agents reporting once a second, tab strip");
    ws.setTabStripLayout(TabStripLayout::vertical);
    measure("20 agents reporting once a second, sidebar");
    std::filesystem::remove(go);
    measure("20 agent panes quiet, sidebar");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QApplication application(argc, argv);
    familiesAndSummary();
    sidebarRebuild();
    return agentsReporting(argc, argv, seconds);
}
