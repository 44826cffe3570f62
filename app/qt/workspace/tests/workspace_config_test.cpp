// The store's life with the configuration file: loading at start, reloading
// when the file changes, keeping the last good look through a bad file,
// themes per appearance, writing one key, and the Ghostty import.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fstream>

#include <gtest/gtest.h>

#include "app/core/config/config_text.h"
#include "app/core/tests/config_files.h"
#include "app/core/config/theme.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using namespace workspace_fixture;
using config_test::TempFolder;
namespace fs = std::filesystem;

struct ConfigServices : FakeServices {
    TempFolder home;
    std::vector<std::string> opened;
    std::optional<fs::path> configFolder() override { return home.path() / "cfg"; }
    GhosttyConfigLoader ghosttyLoader() override {
        GhosttyConfigLoader loader;
        loader.home = home.path();
        loader.xdg = home.path() / "cfg";
        loader.orvaneThemes = home.path() / "themes";
        return loader;
    }
    // Set: opening fails with this reason.
    std::optional<std::string> openFails;
    Result<void> openFile(const std::string& path) override {
        opened.push_back(path);
        if (openFails) return fail(*openFails);
        return {};
    }
};

// A terminal that notes the window's theme colours in force whenever it is
// coloured: a terminal without a background of its own is drawn in the
// theme's pane tint.
struct ThemedPane : RecordingPane {
    std::vector<std::optional<GhosttyColors>> themeWhenColoured;
    void setColours(const ViewColours& c) override {
        RecordingPane::setColours(c);
        themeWhenColoured.push_back(Theme::state().imported);
    }
};

struct ConfigFixture {
    FakeDaemonLink daemon;
    ConfigServices services;
    DaemonClientCore::Hooks hooks;
    std::vector<std::shared_ptr<ThemedPane>> panes;
    TerminalStore terminals{daemon, [this](const std::string&) { return panes.emplace_back(std::make_shared<ThemedPane>()); }};
    std::unique_ptr<Workspace> store;
    int errorsShown = 0;

    void make() {
        store = std::make_unique<Workspace>(daemon, hooks, [] {}, terminals, services, services.home.path().string());
        QObject::connect(store.get(), &Workspace::commandErrorChanged, [this] {
            if (store->commandError()) ++errorsShown;
        });
    }
    fs::path file() const { return services.home.path() / "cfg/config.orvane"; }
    // Writes the file as an editor saves it, with a modification time the
    // store has not seen yet.
    void save(std::string_view text) {
        static int step = 0;
        services.home.write("cfg/config.orvane", text);
        fs::last_write_time(file(), fs::file_time_type::clock::now() + std::chrono::seconds(++step));
    }
    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(WorkspaceConfig, ReloadsWithinASecondThemesPerAppearanceAndKeepsTheLastGoodLook) {
    ConfigFixture f;
    f.services.home.write("themes/A", "foreground = #101010\nbackground = #f0f0f0\n");
    f.services.home.write("themes/B", "foreground = #e0e0e0\nbackground = #202020\n");
    f.make();
    EXPECT_EQ(f.store->style(), OrvaneStyle());
    EXPECT_FALSE(f.terminals.orvaneSettings());

    f.save("theme = light:A,dark:B\npane-gap = 24\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 24; }, 15000));
    EXPECT_EQ(f.store->themeName(), "light:A,dark:B");
    ASSERT_TRUE(f.terminals.orvaneSettings());
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0xF0F0F0u);
    EXPECT_EQ(f.terminals.orvaneSettings()->dark.background, 0x202020u);
    // The window and the daemon get the colours of the appearance shown.
    f.terminals.setDark(true);
    f.store->syncTerminalAppearance();
    EXPECT_EQ(f.store->workspaceBackground(), 0x202020u);
    ASSERT_TRUE(Theme::state().imported);
    EXPECT_EQ(Theme::state().imported->foreground, 0xE0E0E0u);
    ASSERT_FALSE(f.services.published.empty());
    EXPECT_EQ(f.services.published.back().light.background, 0xF0F0F0u);
    EXPECT_EQ(f.services.published.back().dark.background, 0x202020u);

    // A missing theme is named; the theme that exists still applies.
    f.save("theme = light:A,dark:Nope\npane-gap = 24\n");
    ASSERT_TRUE(waitFor([&] { return f.store->themeName() == std::optional<std::string>("light:A,dark:Nope"); }, 15000));
    EXPECT_EQ(f.store->notice(), "Theme not found: Nope");
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0xF0F0F0u);

    // A file that is not UTF-8: one error notice, the previous look kept,
    // and no second read while the file stays as it is.
    f.save("pane-gap = 40\nfont-family = Caf\xe9\n");
    ASSERT_TRUE(waitFor([&] { return f.store->commandError().has_value(); }, 15000));
    EXPECT_EQ(f.store->commandError(), "Could not read Ghostty config: " + f.file().string());
    EXPECT_EQ(f.store->style().paneGap, 24);
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0xF0F0F0u);
    qt_test::waitFor([] { return false; }, 2200);
    EXPECT_EQ(f.errorsShown, 1);

    // Deleting the file puts the defaults in force and clears the error.
    fs::remove(f.file());
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 8; }, 15000));
    EXPECT_FALSE(f.store->commandError());
    EXPECT_FALSE(f.terminals.orvaneSettings());
    EXPECT_FALSE(Theme::state().imported);
}

// Lines that set nothing are named in one notice each time the file is
// saved (not at every look at it), beside a missing theme's.
TEST(WorkspaceConfig, LinesThatSetNothingAreNamedOncePerSave) {
    ConfigFixture f;
    f.make();
    std::vector<std::string> notices;
    QObject::connect(f.store.get(), &Workspace::noticeChanged, [&] {
        if (f.store->notice()) notices.push_back(*f.store->notice());
    });
    const std::string lines = "config.orvane: line 1: \"garbage\" has no \"=\"; line 3: sidebar-width \"-5\" is not "
                              "between 140 and 480";
    f.save("garbage\npane-gap = 20\nsidebar-width = -5\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 20; }, 15000));
    qt_test::waitFor([] { return false; }, 2200);
    EXPECT_EQ(notices, std::vector<std::string>{lines});

    f.save("garbage\npane-gap = 20\nsidebar-width = -5\n");
    ASSERT_TRUE(waitFor([&] { return notices.size() == 2; }, 15000));
    EXPECT_EQ(notices.back(), lines);

    f.save("theme = Gone\npane-gap = 30\nnonsense\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 30; }, 15000));
    EXPECT_EQ(f.store->notice(), "Theme not found: Gone \u00b7 config.orvane: line 3: \"nonsense\" has no \"=\"");

    // A file whose every line is used says nothing.
    notices.clear();
    f.save("pane-gap = 12\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 12; }, 15000));
    EXPECT_TRUE(notices.empty());
}

// The picture the file names is read and decoded off the main thread, and
// only from a regular file: a FIFO that nobody writes to leaves the window
// answering (it froze at start-up before), and a real picture still arrives.
TEST(WorkspaceConfig, ABackgroundPictureNamingAFifoLeavesTheWindowAnswering) {
    ConfigFixture f;
    const fs::path fifo = f.services.home.path() / "backdrop.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path picture = f.services.home.path() / "real.png";
    QImage red(6, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
    f.services.home.write("cfg/config.orvane", "background-image = " + fifo.string() + "\n");

    // A store stuck opening the FIFO is let go after a while (by a writer
    // that opens and closes it), so that the test ends and says so.
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> released{false};
    std::thread rescue([&] {
        std::unique_lock<std::mutex> held(lock);
        if (wake.wait_for(held, std::chrono::seconds(20), [&] { return stop; })) return;
        while (!wake.wait_for(held, std::chrono::milliseconds(50), [&] { return stop; })) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
        }
    });
    const auto finish = [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        wake.notify_all();
        rescue.join();
    };

    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    f.make();
    int pictures = 0;
    QObject::connect(f.store.get(), &Workspace::backgroundImageChanged, [&] { ++pictures; });
    const bool settled = waitFor([&] { return answered && pictures > 0; });
    EXPECT_TRUE(settled);
    EXPECT_FALSE(released) << "the store waited for a writer to the FIFO";
    EXPECT_TRUE(f.store->backgroundImage().isNull());

    f.save("background-image = " + picture.string() + "\n");
    EXPECT_TRUE(waitFor([&] { return f.store->backgroundImage().size() == QSize(6, 4); }, 15000));
    EXPECT_EQ(f.store->backgroundImage().pixelColor(0, 0), QColor(Qt::red));
    finish();
}

// A picture the store will not show is refused out loud, where the file's
// other errors stand, and the words stay through a new snapshot and through
// reloads that leave the picture's line alone; a picture it can show takes
// them back.
TEST(WorkspaceConfig, ARefusedBackgroundPictureSaysWhyAndKeepsSayingIt) {
    ConfigFixture f;
    const fs::path home = f.services.home.path();
    const fs::path fifo = home / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = home / "large.png";
    std::ofstream(large).close();
    fs::resize_file(large, std::uintmax_t(300) << 20);  // sparse: no disk is used
    // Its header alone asks for 20000 x 20000 pixels.
    const fs::path huge = home / "huge.ppm";
    std::ofstream(huge, std::ios::binary) << "P6\n20000 20000\n255\n" << std::string(30, '\x7f');
    const fs::path notes = home / "notes.png";
    std::ofstream(notes) << "not a picture\n";
    const fs::path picture = home / "real.png";
    QImage red(6, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));

    const struct {
        fs::path path;
        std::string why;
    } cases[] = {
        {fifo, fifo.string() + " is not a regular file"},
        {"/dev/zero", "/dev/zero is not a regular file"},
        {home, home.string() + " is a folder"},
        {home / "missing.png", (home / "missing.png").string() + ": No such file or directory"},
        {large, large.string() + " is larger than 256 MB"},
        {huge, huge.string() + " is 20000 \u00D7 20000 pixels, more than a picture may take (" +
                   std::to_string(QImageReader::allocationLimit()) + " MB)"},
        {notes, notes.string() + " is not a picture the app can read (Unsupported image format)"},
    };
    f.make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        f.save("background-image = " + c.path.string() + "\n");
        const std::string shown = "Background image not shown: " + c.why;
        ASSERT_TRUE(waitFor([&] { return f.store->commandError() == shown; })) << f.store->commandError().value_or("");
        EXPECT_TRUE(f.store->backgroundImage().isNull());
    }
    // Still said after the daemon's snapshot and after a reload for another key.
    const std::string last = "Background image not shown: " + cases[std::size(cases) - 1].why;
    f.store->apply(snapshot("i", 1, {session("default", "Main", {"w1"})}));
    EXPECT_EQ(f.store->commandError(), last);
    f.save("background-image = " + notes.string() + "\nfont-size = 15\n");
    ASSERT_TRUE(waitFor([&] { return f.store->config().terminal.fontSize == 15; }));
    EXPECT_EQ(f.store->commandError(), last);

    f.save("background-image = " + picture.string() + "\n");
    ASSERT_TRUE(waitFor([&] { return f.store->backgroundImage().size() == QSize(6, 4); }));
    EXPECT_EQ(f.store->commandError(), std::nullopt);
    f.store->apply(snapshot("i", 2, {session("default", "Main", {"w1"})}));
    EXPECT_EQ(f.store->commandError(), std::nullopt);
}

TEST(WorkspaceConfig, WritingOneKeyStartsFromTheTemplateEndsAPreviewAndRefusesLineBreaks) {
    ConfigFixture f;
    f.services.home.write("themes/A", "background = #0a0a0a\n");
    f.services.home.write("themes/B", "background = #0b0b0b\n");
    f.make();
    f.store->previewTheme("B");
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0x0B0B0Bu);

    f.store->writeConfig("theme", "A");
    EXPECT_EQ(f.text(), std::string(OrvaneConfigLoader::kTemplate) + "theme = A\n");
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0x0A0A0Au);  // the preview ended
    f.store->writeConfig("window-opacity", formatConfigNumber(0.55));
    EXPECT_EQ(f.store->style().windowOpacity, 0.55);

    const std::string before = f.text();
    f.store->writeConfig("theme", "A\nfont-size = 72");
    EXPECT_EQ(f.store->commandError(), "A setting cannot hold a line break or control character");
    EXPECT_EQ(f.text(), before);
    EXPECT_EQ(f.store->config().terminal.fontSize, std::nullopt);

    // Opening creates nothing when the file is there, and hands its path on.
    f.store->openConfig();
    EXPECT_EQ(f.services.opened, std::vector<std::string>{f.file().string()});
    EXPECT_EQ(f.text(), before);
}

// Each step through the themes colours every terminal once, with the
// window's colours of the theme shown already in force, and ending the
// preview does the same for the configured look.
TEST(WorkspaceConfig, EachThemePreviewColoursEveryTerminalOnceInTheThemeShown) {
    ConfigFixture f;
    f.services.home.write("themes/A", "foreground = #101010\n");
    f.services.home.write("themes/B", "foreground = #e0e0e0\nbackground = #202020\n");
    f.make();
    f.terminals.view("t1");
    f.terminals.view("t2");
    ASSERT_EQ(f.panes.size(), 2u);
    const std::optional<std::string> steps[] = {"A", "B", "A", std::nullopt};
    for (const std::optional<std::string>& theme : steps) {
        for (auto& pane : f.panes) pane->themeWhenColoured.clear();
        f.store->previewTheme(theme);
        ASSERT_EQ(Theme::state().imported.has_value(), theme.has_value()) << theme.value_or("none");
        for (auto& pane : f.panes) {
            ASSERT_EQ(pane->themeWhenColoured.size(), 1u) << theme.value_or("none");
            EXPECT_EQ(pane->themeWhenColoured.front(), Theme::state().imported) << theme.value_or("none");
        }
    }
}

TEST(WorkspaceConfig, OpeningCreatesTheFileFromTheTemplate) {
    ConfigFixture f;
    f.make();
    EXPECT_TRUE(f.store->openConfig());
    EXPECT_EQ(f.text(), OrvaneConfigLoader::kTemplate);
    EXPECT_EQ(f.services.opened.size(), 1u);
    EXPECT_EQ(f.store->commandError(), std::nullopt);
}

// No editor could take the file: the person is told, not left waiting.
TEST(WorkspaceConfig, AnEditorThatCannotOpenTheFileIsACommandError) {
    ConfigFixture f;
    f.make();
    f.services.openFails = "Could not open " + f.file().string() + ": no editor";
    EXPECT_FALSE(f.store->openConfig());
    EXPECT_EQ(f.store->commandError(), f.services.openFails);
    EXPECT_EQ(f.text(), OrvaneConfigLoader::kTemplate);  // made all the same, for the next try
}

TEST(WorkspaceConfig, GhosttyImportCountsAndKeepsWhatItRead) {
    ConfigFixture f;
    f.make();
    bool done = false;
    f.store->importGhosttySettings([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.store->commandError(), "No Ghostty config file was found.");

    // Only the cursor: still applied.
    f.services.home.write("cfg/ghostty/config", "cursor-style = bar\n");
    done = false;
    f.store->importGhosttySettings([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.store->notice(), "Imported 1 Ghostty terminal settings");
    ASSERT_TRUE(f.terminals.ghosttySettings());
    EXPECT_EQ(f.terminals.ghosttySettings()->cursorStyle, "bar");

    f.services.home.write("cfg/ghostty/config", "font-family = Mono\nfont-size = 14\ntheme = light:Gone,dark:Gone\n"
                                                "background = #000000\n");
    done = false;
    f.store->importGhosttySettings([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.store->notice(), "Imported 3 Ghostty terminal settings \u00b7 Theme not found: Gone");

    f.store->clearGhosttySettings();
    EXPECT_FALSE(f.terminals.ghosttySettings());
    EXPECT_EQ(f.store->notice(), "Using Orvane terminal defaults");
}

}  // namespace
}  // namespace app
