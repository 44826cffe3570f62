// The settings window: the page it opens on, the sidebar that always keeps
// one page selected, pages made afresh on every selection, and the scheme
// an imported colour set decides.
#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <map>

#include <gtest/gtest.h>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/settings/settings_general_pane.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/settings_fixture.h"
#include "app/qt/config/theme_colours.h"

namespace app {
namespace {

using namespace settings_test;

TEST(SettingsWindow, OpensOnTheStoredPageAndKeepsOnePageSelected) {
    SettingsFixture f;
    {
        SettingsWindow window(*f.context);
        EXPECT_EQ(window.pane(), SettingsPane::general);
        EXPECT_EQ(window.windowTitle(), "General");
        EXPECT_EQ(window.sidebar()->currentRow(), 0);
        EXPECT_EQ(window.size(), QSize(800, 580));
        EXPECT_EQ(window.sidebar()->width(), 200);
        window.sidebar()->setCurrentRow(4);
        EXPECT_EQ(window.pane(), SettingsPane::terminal);
        EXPECT_EQ(f.defaults.string("settingsPane"), "terminal");
        // A click into empty space clears the selection: the page stays.
        window.sidebar()->clearSelection();
        window.sidebar()->setCurrentRow(-1);
        EXPECT_EQ(window.pane(), SettingsPane::terminal);
        EXPECT_EQ(window.sidebar()->currentRow(), 4);
        EXPECT_EQ(window.windowTitle(), "Terminal");
    }
    f.defaults.setString("settingsPane", "connections");
    SettingsWindow remote(*f.context);
    EXPECT_EQ(remote.windowTitle(), "Remote");
    EXPECT_EQ(remote.sidebar()->currentItem()->text(), "Remote");
    // Another part of the app stores a page, then brings the window up.
    f.defaults.setString("settingsPane", "themes");
    remote.show();
    EXPECT_EQ(remote.pane(), SettingsPane::themes);
}

TEST(SettingsWindow, APageStartsAfreshEachTimeItIsSelected) {
    SettingsFixture f;
    // The autostart folder cannot be made: a file stands where it would go.
    f.services.home.write(".config/autostart", "not a folder");
    SettingsWindow window(*f.context);
    auto* general = dynamic_cast<GeneralPane*>(window.page());
    ASSERT_NE(general, nullptr);
    general->setLaunchAtLogin(true);
    EXPECT_TRUE(general->loginError());
    EXPECT_FALSE(general->launchAtLogin());
    window.select(SettingsPane::shortcuts);
    window.select(SettingsPane::general);
    general = dynamic_cast<GeneralPane*>(window.page());
    ASSERT_NE(general, nullptr);
    EXPECT_FALSE(general->loginError());
}

TEST(SettingsWindow, AnImportedBackgroundDecidesTheSchemeByItsLuminance) {
    SettingsFixture f;
    const std::optional<GhosttyColors> before = Theme::state().imported;
    f.ws->setAppearance(AppearanceMode::dark);
    SettingsWindow window(*f.context);
    EXPECT_TRUE(window.dark());
    GhosttyColors grey;
    grey.background = 0x808080;
    Theme::state().imported = grey;
    emit f.ws->windowSettingsChanged();
    EXPECT_FALSE(window.dark());  // exactly 128: light, whatever the appearance says
    f.ws->setAppearance(AppearanceMode::light);
    grey.background = 0x7F7F7F;
    Theme::state().imported = grey;
    emit f.ws->windowSettingsChanged();
    EXPECT_TRUE(window.dark());
    Theme::state().imported = before;
    emit f.ws->windowSettingsChanged();
    EXPECT_FALSE(window.dark());  // the light appearance again
    EXPECT_EQ(window.palette().color(QPalette::Window), qcolor(Theme::defaultBackground(false)));
}

// The selected page's title on its highlight in the accent: white read
// 2.9:1 on the default accent.
TEST(SettingsWindow, TheSelectedPagesTitleReadsOnTheAccent) {
    SettingsFixture f;
    for (const AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        f.ws->setAppearance(mode);
        SettingsWindow window(*f.context);
        window.show();
        QListWidget* list = window.sidebar();
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = list->visualItemRect(list->currentItem()).adjusted(12, 4, -12, -4);
        std::map<QRgb, int> counts;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) ++counts[shot.pixel(x, y)];
        const auto rgba = [](QRgb c) { return Rgba{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1}; };
        QRgb ground = 0;
        int most = 0;
        for (const auto& [colour, n] : counts)
            if (n > most) std::tie(ground, most) = std::make_pair(colour, n);
        double strongest = 1;
        for (const auto& [colour, n] : counts) strongest = std::max(strongest, contrastRatio(rgba(colour), rgba(ground)));
        EXPECT_EQ(QColor(ground).name(), qcolor(Theme::accent(Theme::state())).name());
        EXPECT_GE(strongest, 3.0) << (mode == AppearanceMode::dark ? "dark" : "light");
    }
}

}  // namespace
}  // namespace app
