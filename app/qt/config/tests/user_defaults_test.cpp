// The user defaults in a settings file: what the start-up reads from a file
// another launch (or a person) wrote, and what the app writes back.
#include "app/qt/config/user_defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/tests/store_fakes.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

using testing::FakeDaemonLink;
using testing::RecordingPane;

// The folder and its file last as long as this object, since QTemporaryDir removes the folder when
// it is destroyed. Until write() is called, path() names a file that does not exist.
struct SettingsFile {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Orvane.conf"); }
    void write(const QByteArray& text) const {
        QFile file(path());
        // A failed ASSERT_TRUE returns from write() alone, not from the test that called it. The
        // QFile closes, and so flushes, when write() returns, before a reader opens the path.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

// The store's start-up on a settings file holding `text`.
struct StartedStore {
    // The services get their pointer to the defaults before the Workspace is made, so a read
    // during its construction already finds them.
    explicit StartedStore(const QString& path) : defaults(path) {
        services.userDefaults = &defaults;
        store = std::make_unique<Workspace>(daemon, hooks, [] {}, terminals, services, "/home/ada");
    }
    // The order of the members matters: terminals is built from daemon and defaults, so both stand
    // above it. store comes last and is destroyed first, while the objects it was given still
    // exist.
    QtUserDefaults defaults;
    FakeDaemonLink daemon;
    DaemonClientCore::Hooks hooks;
    TerminalStore terminals{daemon, [](const std::string&) { return std::make_shared<RecordingPane>(); },
                            defaults};
    WorkspaceServices services;
    std::unique_ptr<Workspace> store;
};

TEST(QtUserDefaults, StartUpReadsTheThreeDefaultsAndFallsBackOnWhatItCannotUse) {
    struct Case {
        QByteArray file;
        AppearanceMode appearance;
        TabStripLayout layout;
        bool background;
    };
    // In the fourth case "Dark" differs in case from "dark", "sidebar" is no layout and "0" is
    // neither true nor false. Each key falls back alone, to system, horizontal and true.
    const std::vector<Case> cases = {
        {"", AppearanceMode::system, TabStripLayout::horizontal, true},
        {"[General]\nappearance=dark\ntabStripLayout=vertical\nbackgroundImageEnabled=false\n",
         AppearanceMode::dark, TabStripLayout::vertical, false},
        {"[General]\nappearance=light\nbackgroundImageEnabled=true\n", AppearanceMode::light,
         TabStripLayout::horizontal, true},
        // Values of another spelling or kind are not guessed at.
        {"[General]\nappearance=Dark\ntabStripLayout=sidebar\nbackgroundImageEnabled=0\n",
         AppearanceMode::system, TabStripLayout::horizontal, true},
        {"[General]\nappearance=@Variant(\\0\\0\\0\\x1\\x1)\nbackgroundImageEnabled=no\n", AppearanceMode::system,
         TabStripLayout::horizontal, true},
        {"not a settings file at all\n\x01\x02", AppearanceMode::system, TabStripLayout::horizontal, true},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's values from reaching the next.
        SettingsFile file;
        file.write(c.file);
        StartedStore started(file.path());
        EXPECT_EQ(started.store->appearance(), c.appearance) << c.file.toStdString();
        EXPECT_EQ(started.store->tabStripLayout(), c.layout) << c.file.toStdString();
        EXPECT_EQ(started.store->backgroundImageEnabled(), c.background) << c.file.toStdString();
    }
}

TEST(QtUserDefaults, WhatTheAppChangesTheNextLaunchReads) {
    SettingsFile file;
    GhosttyTerminalSettings imported;
    // QSettings reads an unquoted comma in an INI value as a list, and string() gives nullopt for
    // a list. The comma therefore shows that the value is quoted when written.
    imported.fontFamily = "Noto Sans Mono, Regular";  // a comma, as JSON text has
    imported.fontSize = 12.5;
    imported.light.palette[1] = 0xABCDEF;
    {
        StartedStore first(file.path());
        // Three ways to the same settings: through the services' pointer, through the reference
        // the terminal store holds, and on the defaults directly.
        first.services.setDefaultBool(UserDefaults::kBackgroundImageEnabled, false);
        first.terminals.applyGhostty(imported);
        first.defaults.setBoolean(UserDefaults::kAllowAgentControl, true);
    }
    {
        // The first launch's objects are gone by now; the second is handed nothing of them but the
        // path.
        StartedStore second(file.path());
        EXPECT_FALSE(second.store->backgroundImageEnabled());
        EXPECT_EQ(second.terminals.ghosttySettings(), std::optional<GhosttyTerminalSettings>(imported));
        EXPECT_TRUE(second.defaults.allowAgentControl());
        second.terminals.clearGhostty();
    }
    StartedStore third(file.path());
    EXPECT_FALSE(third.terminals.ghosttySettings());
    // Clearing must take away the stored key itself, not just the parsed settings, or a later
    // launch would find the old text.
    EXPECT_FALSE(third.defaults.string(UserDefaults::kGhosttyTerminalSettings));
}

// "{broken" is not JSON and "yes" is not one of the two words boolean() takes, so there are no
// imported settings and agent control stays off.
TEST(QtUserDefaults, ImportedSettingsAPersonCannotHaveMeantAreIgnored) {
    SettingsFile file;
    file.write("[General]\nghosttyTerminalSettings={broken\nallowAgentControl=yes\n");
    StartedStore started(file.path());
    EXPECT_FALSE(started.terminals.ghosttySettings());
    EXPECT_FALSE(started.defaults.allowAgentControl());
}

// Clipboard text a program wrote, as the store hands it to the desktop.
struct ClipboardServices : WorkspaceServices {
    // Keeps the texts in the order they came, so the test can compare order as well as content.
    void writeClipboard(const std::string& text) override { written.push_back(text); }
    std::vector<std::string> written;
};

TEST(QtUserDefaults, OnlyTheFocusedPaneWritesTheClipboardUnlessTheSettingAllowsEveryPane) {
    for (const bool anyPane : {false, true}) {
        SettingsFile file;
        file.write(anyPane ? "[General]\nclipboardFromAnyPane=true\n" : "");
        // StartedStore is not used here because its services are plain WorkspaceServices, which
        // would not record the clipboard.
        QtUserDefaults defaults(file.path());
        ClipboardServices services;
        services.userDefaults = &defaults;
        FakeDaemonLink daemon;
        DaemonClientCore::Hooks hooks;
        TerminalStore terminals(daemon, [](const std::string&) { return std::make_shared<RecordingPane>(); });
        Workspace store(daemon, hooks, [] {}, terminals, services, "/home/ada");
        // The snapshot stands at sequence 1, and the two events below follow it as 2 and 3. The
        // pane expected to have the focus is default.b.
        store.apply(workspace_fixture::snapshot("i1", 1, {workspace_fixture::session("default", "Default", {"a", "b"})}));
        const auto written = [&](std::uint64_t sequence, const std::string& pane, const std::string& text) {
            store.apply(workspace_fixture::event(sequence, "terminal", "clipboard_written", {{"text", text}},
                                                 "default", pane));
        };
        written(2, "default.a", "from the background");
        written(3, "default.b", "from the focused pane");
        const std::vector<std::string> expected =
            anyPane ? std::vector<std::string>{"from the background", "from the focused pane"}
                    : std::vector<std::string>{"from the focused pane"};
        // With the setting absent the list holds one text, with it true both, in the order of the
        // events.
        EXPECT_EQ(services.written, expected);
    }
}

}  // namespace
}  // namespace app
