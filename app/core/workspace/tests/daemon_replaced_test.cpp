#include "app/core/workspace/daemon_replaced.h"

#include <gtest/gtest.h>

namespace app {
namespace {

BlockSnapshot block(const std::string& id, bool running) {
    BlockSnapshot b;
    b.blockID = id;
    b.running = running;
    return b;
}

PaneMeta named(const std::string& title, const std::string& cwd) {
    PaneMeta m;
    m.title = title;
    m.cwd = cwd;
    return m;
}

TEST(DaemonReplacedNotice, NamesThePanesWhoseProgramsEndedInTabOrder) {
    EventSnapshot before;
    SessionSnapshot& work = before.sessions["default"];
    // The tab's split lists "b" before "a"; "gone" had exited already; "c"
    // is hidden (in no tab) and has no metadata.
    WindowSnapshot tab;
    tab.windowID = "w1";
    tab.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("b"), Layout::pane("a"));
    tab.floating = std::vector<FloatingPane>{FloatingPane{"gone", {0, 0, 1, 1}}};
    work.windows.push_back(tab);
    work.blocks = {{"a", block("a", true)}, {"b", block("b", true)}, {"c", block("c", true)},
                   {"gone", block("gone", false)}};
    before.sessions["other"].blocks = {{"z", block("z", true)}};
    const std::map<std::string, PaneMeta> metas = {
        {"a", named("Claude", "~/src")}, {"b", named("Shell", "~")}, {"z", named("vim notes.txt", "~/notes")}};

    EXPECT_EQ(daemonReplacedNotice(before, metas),
              "The daemon restarted and the programs in 4 panes ended: Shell ~, Claude ~/src, Shell ~, "
              "vim notes.txt ~/notes");

    const struct {
        std::map<std::string, BlockSnapshot> blocks;
        std::string text;
    } cases[] = {
        {{{"a", block("a", true)}}, "The daemon restarted and the programs in 1 pane ended: Claude ~/src"},
        {{{"a", block("a", false)}}, "The daemon restarted"},
        {{}, "The daemon restarted"},
    };
    for (const auto& c : cases) {
        EventSnapshot one;
        one.sessions["default"].blocks = c.blocks;
        EXPECT_EQ(daemonReplacedNotice(one, metas), c.text);
    }
}

}  // namespace
}  // namespace app
