// The settings window in a real window (run under xvfb-run) against the real
// daemon in a temporary home: every page in the light and the dark
// appearance, the colour dialog of a colour well, and a background picture
// chosen, filtered and shown behind the panes; a file of the person's own
// where the tool's link goes, and a configuration file no program opens.
// Each step saves a screenshot next to the test for a person to look at.
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

#include "app/qt/shell/app_delegate.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/settings/settings_colour_well.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/settings_fixture.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

using qt_test::waitFor;
namespace fs = std::filesystem;

void screenshot(QWidget& window, const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(250);
    const QString dir = QString::fromUtf8(ORVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

struct Home {
    e2e::TempDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    QByteArray oldResources = qgetenv("ORVANE_RESOURCES");
    Home() {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        qunsetenv("XDG_CONFIG_HOME");
        // A stand-in for the command-line tool among the app's resources.
        fs::create_directories(dir.path() / "resources");
        const fs::path tool = dir.path() / "resources/orvane";
        std::ofstream(tool) << "#!/bin/sh\n"
                               "if [ \"$1\" = --json ]; then echo '["
                               "{\"agent\":\"claude\",\"name\":\"Claude "
                               "Code\",\"found\":true,\"skill\":\"current\",\"hooks\":\"current\"},"
                               "{\"agent\":\"codex\",\"name\":\"Codex\",\"found\":true,\"skill\":"
                               "\"current\",\"hooks\":\"unsupported\"},"
                               "{\"agent\":\"pi\",\"name\":\"Pi\",\"found\":false,\"skill\":"
                               "\"missing\",\"hooks\":\"missing\"}]'; fi\n";
        fs::permissions(tool, fs::perms::owner_all);
        qputenv("ORVANE_RESOURCES", QByteArray::fromStdString((dir.path() / "resources").string()));
    }
    ~Home() {
        qputenv("HOME", oldHome);
        if (!oldXdg.isEmpty()) qputenv("XDG_CONFIG_HOME", oldXdg);
        if (oldResources.isEmpty())
            qunsetenv("ORVANE_RESOURCES");
        else
            qputenv("ORVANE_RESOURCES", oldResources);
    }
    fs::path socket() const { return dir.path() / ".orvane/daemon.sock"; }
};

// A picture with shapes and a colour ramp, as a person might choose.
fs::path writePicture(const fs::path& file) {
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(40, 70, 160));
    sky.setColorAt(0.6, QColor(240, 150, 90));
    sky.setColorAt(1, QColor(30, 30, 40));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(850, 420), 140, 140);
    p.setBrush(QColor(20, 40, 30));
    p.drawPolygon(QPolygonF({QPointF(0, 800), QPointF(300, 430), QPointF(620, 800)}));
    p.end();
    image.save(QString::fromStdString(file.string()));
    return file;
}

TEST(SettingsWindowEndToEnd, EveryPageLightAndDarkTheColourDialogAndABackgroundPicture) {
    Home home;
    e2e::DaemonProcess daemon(home.dir.path(), home.socket());
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket().string(), e2e::daemonExe());
    OrvaneApp app(client, home.dir.path().string());
    MainWindow& main = app.window();
    Workspace& ws = app.workspace();
    main.resize(1000, 620);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(waitFor([&] { return ws.tabs().size() == 1 && !ws.tab().focus.empty(); }));

    app.delegate().openSettings();
    auto* window = dynamic_cast<SettingsWindow*>(app.delegate().settingsWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->pane(), SettingsPane::general);

    for (const char* scheme : {"light", "dark"}) {
        ws.setAppearance(std::string_view(scheme) == "dark" ? AppearanceMode::dark
                                                            : AppearanceMode::light);
        for (const SettingsPaneInfo& info : settingsPanes()) {
            window->select(info.pane);
            if (info.pane == SettingsPane::integrations) QTest::qWait(600);  // the tool answers
            screenshot(*window,
                       QStringLiteral("%1-%2").arg(
                           QString::fromUtf8(scheme),
                           QString::fromUtf8(info.rawValue.data(), int(info.rawValue.size()))));
        }
    }

    // The colour dialog of the Themes page's background well.
    window->select(SettingsPane::themes);
    auto* well = window->page()->findChild<ConfigColorPicker*>(QStringLiteral("background"));
    ASSERT_NE(well, nullptr);
    well->click();
    ASSERT_TRUE(waitFor([&] { return well->dialog() && well->dialog()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(well->dialog()));
    well->dialog()->setCurrentColor(QColor(0x1E, 0x1E, 0x2E));
    screenshot(*well->dialog(), QStringLiteral("colour-dialog"));
    well->dialog()->accept();
    ASSERT_TRUE(waitFor([&] { return ws.config().terminal.dark.background.has_value(); }));
    screenshot(*window, QStringLiteral("themes-after-pick"));

    // A background picture, chosen and shown with the PICO-8 look.
    const fs::path picture = writePicture(home.dir.path() / "sunset.png");
    app.services().imageChooser = [picture] {
        return std::optional<std::string>(picture.string());
    };
    window->select(SettingsPane::appearance);
    ws.chooseBackgroundImage();
    ASSERT_TRUE(ws.backgroundImageEnabled());
    ASSERT_FALSE(ws.backgroundImage().isNull());
    ws.writeConfig("background-image-filter", "pico-8");
    ASSERT_TRUE(waitFor([&] { return ws.backgroundFilter() == BackgroundFilter::pico8; }));
    QTest::qWait(500);
    screenshot(*window, QStringLiteral("interface-with-picture"));
    ws.writeConfig("pane-gap", "48");  // room to see the picture around the pane
    main.raise();
    screenshot(main, QStringLiteral("window-with-picture"));

    // A file of the person's own where the tool's link goes: the page says
    // so and offers no button that would do nothing.
    fs::create_directories(home.dir.path() / ".local/bin");
    std::ofstream(home.dir.path() / ".local/bin/orvane") << "#!/bin/sh\necho mine\n";
    window->raise();
    window->select(SettingsPane::integrations);
    QTest::qWait(600);  // the tool answers
    auto* cliState = window->page()->findChild<QLabel*>(QStringLiteral("cliState"));
    ASSERT_NE(cliState, nullptr);
    EXPECT_EQ(cliState->text(), "Another file is there");
    auto* install = window->page()->findChild<QPushButton*>(QStringLiteral("installCLI"));
    ASSERT_NE(install, nullptr);
    EXPECT_FALSE(install->isEnabled());
    screenshot(*window, QStringLiteral("integrations-another-file"));

    // No program on this desktop opens the configuration file: "Open" says
    // so under its row and in the window's bar.
    const fs::path emptyBin = home.dir.path() / "empty-bin";
    fs::create_directories(emptyBin);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(emptyBin.string()));
    window->select(SettingsPane::general);
    QPushButton* open = nullptr;
    for (QPushButton* b : window->page()->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Open")) open = b;
    ASSERT_NE(open, nullptr);
    open->click();
    qputenv("PATH", oldPath);
    auto* openError = window->page()->findChild<QLabel*>(QStringLiteral("openConfigError"));
    ASSERT_NE(openError, nullptr);
    EXPECT_TRUE(openError->isVisible());
    EXPECT_TRUE(openError->text().contains(
        QStringLiteral(" was not opened: no text editor is set for plain text")))
        << openError->text().toStdString();
    EXPECT_EQ(ws.commandError(), openError->text().toStdString());
    screenshot(*window, QStringLiteral("general-open-failed"));
    main.raise();
    screenshot(main, QStringLiteral("window-open-failed"));
}

// With a drop-down list open, Escape closes the list and leaves the window
// open; the next Escape closes the window. The keys go as the display sends
// them without a window manager (XTest), which a synthetic key event does
// not imitate: the first Escape closed the whole window.
TEST(SettingsWindowEndToEnd, EscapeClosesAnOpenListBeforeTheWindow) {
    settings_test::SettingsFixture f;
    f.services.home.write("themes/Apple", "background = #FAFAFA\n");
    const auto pressEscape = [] {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    };
    for (SettingsPane pane : {SettingsPane::appearance, SettingsPane::themes}) {
        SCOPED_TRACE(int(pane));
        f.defaults.setString("settingsPane", std::string(settingsPaneInfo(pane).rawValue));
        SettingsWindow window(*f.context);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* list = window.page()->findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        list->showPopup();
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        pressEscape();
        ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == nullptr || !window.isVisible(); }));
        EXPECT_TRUE(window.isVisible());
        pressEscape();
        EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
    }
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
