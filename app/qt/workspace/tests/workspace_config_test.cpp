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
#include "app/qt/config/installed_font_family.h"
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
    // The app's own themes; set: those the build made.
    std::optional<fs::path> orvaneThemes;
    GhosttyConfigLoader ghosttyLoader() override {
        GhosttyConfigLoader loader;
        loader.home = home.path();
        loader.xdg = home.path() / "cfg";
        loader.orvaneThemes = orvaneThemes.value_or(home.path() / "themes");
        return loader;
    }
    // Set: opening fails with this reason.
    std::optional<std::string> openFails;
    Result<void> openFile(const std::string& path) override {
        opened.push_back(path);
        if (openFails) return fail(*openFails);
        return {};
    }
    // The fonts installed here (DejaVu); the terminals' own font named so.
    bool hasFontFamily(const std::string& family) override { return installedFontFamily(family).has_value(); }
    std::string terminalFallbackFont() override { return "DejaVu Sans Mono"; }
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
    BackgroundImages* background = nullptr;

    void make() {
        store = std::make_unique<Workspace>(
            daemon, hooks, [] {}, terminals, services, services.home.path().string(), background);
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
    f.save("pane-gap = 24\ntheme = light:A,dark:Nope\n");
    ASSERT_TRUE(waitFor(
        [&] { return f.store->themeName() == std::optional<std::string>("light:A,dark:Nope"); },
        15000));
    EXPECT_EQ(f.store->commandError(), "config.orvane: line 2: Theme not found: Nope");
    EXPECT_EQ(f.terminals.orvaneSettings()->light.background, 0xF0F0F0u);
    f.errorsShown = 0;

    // A file that is not UTF-8: one error notice, the previous look kept,
    // and no second read while the file stays as it is.
    f.save("pane-gap = 40\nfont-family = Caf\xe9\n");
    ASSERT_TRUE(waitFor(
        [&] { return f.store->commandError() != "config.orvane: line 2: Theme not found: Nope"; }, 15000));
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

// A save within the same tick of the file system's clock as the state last
// read keeps the file's modification time (an editor that empties the file
// and then writes it does both within one); it is taken in all the same,
// as soon as it is written, and by an editor that renames a new file over
// the old one as well.
TEST(WorkspaceConfig, ASaveThatKeepsTheModificationTimeIsTakenIn) {
    ConfigFixture f;
    f.make();
    f.save("pane-gap = 24\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 24; }, 15000));
    const fs::file_time_type read = fs::last_write_time(f.file());
    f.services.home.write("cfg/config.orvane", "pane-gap = 16\nfont-size = 14\n");
    fs::last_write_time(f.file(), read);
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 16; }, 5000));
    EXPECT_EQ(f.store->config().terminal.fontSize, 14);

    // Renamed over the file, the same time given to the new one.
    const fs::path next = f.services.home.write("cfg/next.orvane", "pane-gap = 12\n");
    fs::last_write_time(next, read);
    fs::rename(next, f.file());
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 12; }, 5000));
    EXPECT_EQ(f.store->config().terminal.fontSize, std::nullopt);
}

// Every line of the file that sets nothing, and a theme it names that is
// not found, is listed (a line each) where the file's errors stand: the
// list stays through the daemon's snapshots, other errors and writes of
// other keys, and goes only with a save without those lines.
TEST(WorkspaceConfig, EveryUnusableLineStaysListedUntilASaveWithoutIt) {
    ConfigFixture f;
    f.make();
    std::vector<std::string> notices;
    QObject::connect(f.store.get(), &Workspace::noticeChanged, [&] {
        if (f.store->notice()) notices.push_back(*f.store->notice());
    });
    f.save(
        "theme = Nord Wrong\ncursor-style = beam\nunfocused-pane-opacity = 1.5\nsidebar-position = "
        "rigth\n"
        "fontsize = 12\npane-gap = 20\n");
    const std::string listed =
        "config.orvane: 5 unusable lines\n"
        "line 1: Theme not found: Nord Wrong\n"
        "line 2: cursor-style \"beam\" is not block, bar or underline\n"
        "line 3: unfocused-pane-opacity \"1.5\" is not between 0 and 1\n"
        "line 4: sidebar-position \"rigth\" is not left or right\n"
        "line 5: \"fontsize\" is not a setting";
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 20; }, 15000));
    EXPECT_EQ(f.store->commandError(), listed);
    EXPECT_TRUE(notices.empty());

    // A failed request shows its own error; the next snapshot brings the list back.
    f.store->renameTab("x");
    f.daemon.answer(fail("Tab not found"));
    EXPECT_EQ(f.store->commandError(), "Tab not found");
    f.store->apply(snapshot("i", 1, {session("default", "Main", {"w1"})}));
    EXPECT_EQ(f.store->commandError(), listed);
    // A setting written from the window leaves the person's lines as they are.
    ASSERT_TRUE(f.store->writeConfig("pane-gap", "30"));
    EXPECT_EQ(f.store->style().paneGap, 30);
    EXPECT_EQ(f.store->commandError(), listed);
    // Longer than a notice lives, and past a look at the unchanged file.
    qt_test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(f.store->commandError(), listed);

    // Each line fixed leaves the rest listed; the last one fixed, nothing.
    f.save("cursor-style = bar\nfontsize = 12\npane-gap = 21\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 21; }, 15000));
    EXPECT_EQ(f.store->commandError(), "config.orvane: line 2: \"fontsize\" is not a setting");
    f.save("cursor-style = bar\nfont-size = 12\npane-gap = 22\n");
    ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 22; }, 15000));
    EXPECT_EQ(f.store->commandError(), std::nullopt);
    EXPECT_TRUE(notices.empty());
}

// A font family that is not installed sets nothing: its line is listed
// with the others, naming the font the terminals draw with instead.
TEST(WorkspaceConfig, AFontFamilyNotInstalledIsAnUnusableLine) {
    struct Case {
        const char* text;
        std::optional<std::string> listed;
    };
    const Case cases[] = {
        {"font-family = DejaVu Sans Mono\n", std::nullopt},
        {"font-family = dejavu sans mono\n", std::nullopt},
        {"font-size = 14\nfont-family = NoSuchFont85\n",
         "config.orvane: line 2: Font not found: NoSuchFont85; the terminals use DejaVu Sans Mono"},
        {"font-family = DejaVu Sans Mono\nfont-family = \"NoSuchFont85\"\n",
         "config.orvane: line 2: Font not found: NoSuchFont85; the terminals use DejaVu Sans Mono"},
        // An empty family asks for the terminals' own font.
        {"font-family = \n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigFixture f;
        f.services.home.write("cfg/config.orvane", c.text);
        f.make();
        EXPECT_EQ(f.store->commandError(), c.listed);
    }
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
    // 17 KB of 1-bit PNG that Qt would decode into 576 MB of pixels: it
    // said only "not a picture the app can read".
    const fs::path mono = home / "mono.png";
    {
        QImage bits(12000, 12000, QImage::Format_Mono);
        bits.fill(0);
        ASSERT_TRUE(bits.save(QString::fromStdString(mono.string())));
        ASSERT_LT(fs::file_size(mono), 64u << 10);
    }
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
        {mono, mono.string() + " is 12000 \u00D7 12000 pixels, more than a picture may take (" +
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

// The picture the person chose in the window, kept in the app's files.
struct ChosenPicture : BackgroundImages {
    fs::path folder;
    std::string ditheredFile() const override {
        return (folder / "background-dither.png").string();
    }
    Result<QImage> saveDithered(const std::string&) override { return fail("not chosen here"); }
    std::optional<QImage> dithered(const QImage& source, BackgroundFilter) const override {
        return source;
    }
};

// Keys taken out of the file take their effect with them at the next look
// at the file, as keys put in do: the file's picture goes (the one chosen
// in the window, if any, is back), and showing it or not is the person's
// stored choice again.
TEST(WorkspaceConfig, RemovingTheBackgroundKeysTakesTheirEffectBack) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a picture chosen in the window" : "no picture chosen");
        ConfigFixture f;
        ChosenPicture pictures;
        pictures.folder = f.services.home.path() / "support";
        fs::create_directories(pictures.folder);
        if (chosen) {
            QImage green(3, 3, QImage::Format_RGB32);
            green.fill(Qt::green);
            ASSERT_TRUE(green.save(QString::fromStdString(pictures.ditheredFile())));
        }
        f.background = &pictures;
        const fs::path picture = f.services.home.path() / "real.png";
        QImage red(6, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
        f.make();
        const QSize before = chosen ? QSize(3, 3) : QImage().size();
        EXPECT_EQ(f.store->backgroundImage().size(), before);

        f.save("background-image = " + picture.string() +
               "\nbackground-image-filter = bayer\nbackground-image-enabled = false\n");
        ASSERT_TRUE(waitFor([&] { return f.store->backgroundImage().size() == QSize(6, 4); }));
        EXPECT_FALSE(f.store->backgroundImageEnabled());
        EXPECT_EQ(f.store->backgroundFilter(), BackgroundFilter::bayer);

        f.save("pane-gap = 10\n");
        ASSERT_TRUE(waitFor([&] { return f.store->style().paneGap == 10; }));
        ASSERT_TRUE(waitFor([&] { return f.store->backgroundImage().size() == before; }))
            << f.store->backgroundImage().width();
        EXPECT_TRUE(f.store->backgroundImageEnabled());
        EXPECT_EQ(f.store->backgroundFilter(), BackgroundFilter::none);
        EXPECT_EQ(f.store->commandError(), std::nullopt);
    }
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
// The theme lines of the file the app writes, their comment sign taken
// away, name themes the app ships: each gives both appearances a theme and
// lists no unusable line.
TEST(WorkspaceConfig, TheTemplatesThemeExamplesNameThemesTheAppShips) {
    int examples = 0;
    for (const std::string_view line : configLines(OrvaneConfigLoader::kTemplate)) {
        if (line.rfind("# theme = ", 0) != 0) continue;
        ++examples;
        ConfigFixture f;
        f.services.orvaneThemes = fs::path(ORVANE_BUNDLED_THEMES);
        f.services.home.write("cfg/config.orvane", std::string(line.substr(2)) + "\n");
        f.make();
        EXPECT_EQ(f.store->commandError(), std::nullopt) << line;
        ASSERT_TRUE(f.terminals.orvaneSettings()) << line;
        EXPECT_TRUE(f.terminals.orvaneSettings()->light.background) << line;
        EXPECT_TRUE(f.terminals.orvaneSettings()->dark.background) << line;
    }
    EXPECT_GT(examples, 0);
}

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

// No editor could take the file: the person is told, not left waiting, and
// the file made for it is taken in at once, so that the look at the new
// file a moment later does not clear what the person is told (it did,
// within a second, when the file did not exist before).
TEST(WorkspaceConfig, AnEditorThatCannotOpenTheFileIsACommandErrorThatStays) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "the file existed" : "no file before");
        ConfigFixture f;
        if (existed) f.save("pane-gap = 12\n");
        f.make();
        int loads = 0;
        QObject::connect(f.store.get(), &Workspace::configChanged, [&] { ++loads; });
        f.services.openFails = f.file().string() + " was not opened: no editor";
        EXPECT_FALSE(f.store->openConfig());
        EXPECT_EQ(f.store->commandError(), f.services.openFails);
        if (!existed) {
            EXPECT_EQ(f.text(),
                      OrvaneConfigLoader::kTemplate);  // made all the same, for the next try
        }
        const int loadsAfterOpening = loads;
        // Past the next look at the file.
        qt_test::waitFor([] { return false; }, 1500);
        EXPECT_EQ(f.store->commandError(), f.services.openFails);
        EXPECT_EQ(loads, loadsAfterOpening);
    }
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
