// The configuration file's watch: each way an editor or a person saves the
// file is reported, also after the file was replaced, and a file made in a
// folder that did not exist yet.
#include "app/qt/config/config_file_watch.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/core/tests/config_files.h"
#include "app/qt/tests/event_loop_wait.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using qt_test::waitFor;

TEST(ConfigFileWatch, ReportsEveryWayOfSavingTheFile) {
    const config_test::TempFolder home;
    const fs::path file = home.path() / "cfg/sub/config.orvane";
    ConfigFileWatch watch;
    int reports = 0;
    watch.changed = [&] { ++reports; };
    watch.watch(file);

    const struct {
        const char* how;
        std::function<void()> save;
    } saves[] = {
        {"made with its folders", [&] { home.write("cfg/sub/config.orvane", "pane-gap = 1\n"); }},
        {"written in place", [&] { std::ofstream(file, std::ios::binary) << "pane-gap = 2\n"; }},
        {"renamed over", [&] { fs::rename(home.write("cfg/sub/.new", "pane-gap = 3\n"), file); }},
        // The file watched was the one replaced: its successor is watched.
        {"written in place after a rename", [&] { std::ofstream(file, std::ios::app) << "pane-gap = 4\n"; }},
        {"removed", [&] { fs::remove(file); }},
        {"made again", [&] { home.write("cfg/sub/config.orvane", "pane-gap = 5\n"); }},
    };
    for (const auto& s : saves) {
        // Each report comes a moment after the first event; nothing is left
        // pending from the save before.
        waitFor([] { return false; }, 3 * ConfigFileWatch::kSettleMs);
        reports = 0;
        s.save();
        EXPECT_TRUE(waitFor([&] { return reports > 0; }, 10000)) << s.how;
    }
}

}  // namespace
}  // namespace app
