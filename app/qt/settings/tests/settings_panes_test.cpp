// The settings pages against the configuration file: sliders write once at
// release, colour wells once after a burst, pickers and toggles at once;
// the Integrations page against stand-in command-line tools.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/core/settings/autostart_entry.h"
#include "app/core/shell/cli_installer.h"
#include "app/core/shell/keyboard_commands.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/cli_installer_prompt.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/settings/settings_colour_well.h"
#include "app/qt/settings/settings_config_slider.h"
#include "app/qt/settings/settings_general_pane.h"
#include "app/qt/settings/settings_integrations_pane.h"
#include "app/qt/settings/settings_interface_pane.h"
#include "app/qt/settings/settings_shortcuts_pane.h"
#include "app/qt/settings/settings_terminal_pane.h"
#include "app/qt/settings/settings_themes_pane.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/settings_fixture.h"

namespace app {
namespace {

using namespace settings_test;
using qt_test::waitFor;

// A missing child is recorded as a failure under its name, and the test runs on with null, since
// EXPECT does not stop it.
template <typename T>
T* find(QWidget& page, const QString& name) {
    T* found = page.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Finds a box by its exact label. ADD_FAILURE is used because the fatal assertions work only in
// functions that return void, and this one returns a pointer.
QCheckBox* toggle(QWidget& page, const QString& text) {
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
        if (box->text() == text) return box;
    ADD_FAILURE() << "no toggle " << text.toStdString();
    return nullptr;
}

// Takes the first button with exactly this text. As a miss is already a failure, a call whose
// result is dropped serves as a check that the button exists.
QPushButton* button(QWidget& page, const QString& text) {
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Imitates the mouse: pressed, moved through the positions, released. An empty list is a press and
// release without a move.
void drag(QSlider* slider, std::initializer_list<int> positions) {
    slider->setSliderDown(true);
    for (int p : positions)
        slider->setValue(p);
    slider->setSliderDown(false);
}

TEST(ConfigSlider, ADragWritesOneLineAtReleaseAndAnEmptyEditWritesNothing) {
    SettingsFixture f;
    AppearancePane page(*f.context);
    f.follow(page);
    page.refresh();
    auto* opacity = find<ConfigSlider>(page, "window-opacity");
    EXPECT_EQ(opacity->labelText(), "100%");
    // Writes are counted from here, so whatever the fixture or the first refresh did has no part
    // in the result.
    const int before = f.writes;
    // Done by hand and not through drag(), because the checks below need the slider while it is
    // still held down.
    opacity->slider()->setSliderDown(true);
    for (int p : {13, 10, 7, 5})
        opacity->slider()->setValue(p);  // 0.95 ... 0.55
    // One step is 0.05 above a lowest value of 0.30, so position 5 stands for 0.30 + 5 * 0.05 =
    // 0.55. The label follows the hand while the file does not even exist yet.
    EXPECT_EQ(opacity->labelText(), "55%");
    EXPECT_EQ(f.writes, before);
    EXPECT_FALSE(fs::exists(f.file()));
    opacity->slider()->setSliderDown(false);
    EXPECT_EQ(f.writes, before + 1);
    EXPECT_EQ(f.lines("window-opacity"), std::vector<std::string>{"window-opacity = 0.55"});
    EXPECT_EQ(opacity->labelText(), "55%");
    // The workspace has taken the value as well, so the write went all the way round through the
    // configuration.
    EXPECT_DOUBLE_EQ(f.ws->style().windowOpacity, 0.55);

    drag(opacity->slider(), {});  // pressed and let go without moving
    EXPECT_EQ(f.writes, before + 1);

    auto* width = find<ConfigSlider>(page, "sidebar-width");
    EXPECT_EQ(width->labelText(), "194");
    // The width runs in steps of 2 from 140, so 300 is at position (300 - 140) / 2 = 80.
    drag(width->slider(), {(300 - 140) / 2});
    EXPECT_EQ(f.lines("sidebar-width"), std::vector<std::string>{"sidebar-width = 300"});
}

TEST(ConfigSlider, AValueBelowTheRangeShowsAsItIsUntilDragged) {
    SettingsFixture f(std::string("window-opacity = 0.1\n"));
    AppearancePane page(*f.context);
    f.follow(page);
    page.refresh();
    auto* opacity = find<ConfigSlider>(page, "window-opacity");
    EXPECT_EQ(opacity->labelText(), "10%");
    // The slider cannot go below its lowest position, 0.30, while the label keeps the true 10%.
    // Setting the slider during the refresh must not count as a drag, or the file's 0.1 would be
    // replaced.
    EXPECT_EQ(opacity->slider()->value(), 0);
    EXPECT_EQ(f.lines("window-opacity"), std::vector<std::string>{"window-opacity = 0.1"});
}

TEST(ConfigColorPicker, ABurstOfPicksWritesOnceAndPaletteEntriesCarryTheirIndex) {
    SettingsFixture f;
    ThemesPane page(*f.context);
    f.follow(page);
    page.refresh();
    // Five single colours and sixteen palette entries.
    ASSERT_EQ(page.wells().size(), 21u);
    for (ConfigColorPicker* well : page.wells())
        EXPECT_EQ(well->shown().alpha(), 0);  // nothing set anywhere
    ConfigColorPicker* cursor = find<ConfigColorPicker>(page, "cursor-color");
    const int before = f.writes;
    // The picks come 100 ms apart, each before the wait of the one before has run out. The count
    // is still unchanged after the third pause, so every pick must start the wait again or fall
    // within it.
    for (QColor c : {QColor(10, 20, 30), QColor(40, 50, 60), QColor(0x1E, 0x1E, 0x2E)}) {
        cursor->pick(c);
        EXPECT_EQ(cursor->shown(), c);  // shown at once
        QTest::qWait(100);
    }
    EXPECT_EQ(f.writes, before);
    ASSERT_TRUE(waitFor([&] { return f.writes > before; }));
    // Leaves time for a second, late write to show itself before the count is checked.
    QTest::qWait(400);
    EXPECT_EQ(f.writes, before + 1);
    EXPECT_EQ(f.lines("cursor-color"), std::vector<std::string>{"cursor-color = #1E1E2E"});
    EXPECT_EQ(cursor->shown(), QColor(0x1E, 0x1E, 0x2E));  // now from the reloaded file

    ConfigColorPicker* red = find<ConfigColorPicker>(page, "palette 9");
    // Entry 9 is the second of the bright row, 8 + 1, and shares the name Red with entry 1.
    EXPECT_EQ(red->toolTip(), "Red");
    red->pick(QColor::fromRgbF(1, 0, 0));
    ConfigColorPicker* four = find<ConfigColorPicker>(page, "palette 4");
    // The green 0 gives 00, the red 0.5 rounds to 80 and the blue 1.2 is cut to FF, which makes
    // #8000FF.
    four->pick(QColor::fromRgbF(0.5f, 0.f, 1.2f));  // wide gamut: clamped
    // Both wells write under the same key. The two lines must stand side by side, told apart by
    // their index, and the second pick must not cancel the first one's pending write.
    ASSERT_TRUE(waitFor([&] { return f.lines("palette").size() == 2; }));
    EXPECT_EQ(f.lines("palette"),
              (std::vector<std::string>{"palette = 9=#FF0000", "palette = 4=#8000FF"}));
}

TEST(ConfigColorPicker, APickJustBeforeThePageGoesIsStillWritten) {
    SettingsFixture f;
    // Held by pointer so that the page can be destroyed at a chosen moment, while the pick is
    // still waiting to be written.
    auto page = std::make_unique<TerminalPane>(*f.context);
    page->refresh();
    find<ConfigColorPicker>(*page, "cursor-color")->pick(QColor(255, 0, 0));
    page.reset();
    // No page is left to do the writing, so the pending colour has to survive its well. The wait
    // allows for it to arrive later than the destruction.
    ASSERT_TRUE(waitFor([&] { return !f.lines("cursor-color").empty(); }));
    EXPECT_EQ(f.lines("cursor-color"), std::vector<std::string>{"cursor-color = #FF0000"});
}

TEST(ThemesPane, DefaultWritesAnEmptyThemeAndAnUnlistedValueGetsItsOwnRow) {
    // This value names a pair and not one of the theme files, so it matches no listed row. The
    // files are written in reverse order to show that the list is sorted.
    SettingsFixture f(std::string("theme = light:Paper,dark:Deep Sea\n"));
    f.services.home.write("themes/Zebra", "background = #101010\n");
    f.services.home.write("themes/Apple", "background = #FAFAFA\n");
    ThemesPane page(*f.context);
    f.follow(page);
    page.refresh();
    QComboBox* theme = page.themePicker();
    // The empty text is the separator. The unlisted value sits above it, between Default and the
    // themes found on disk.
    EXPECT_EQ(rows(theme),
              (QStringList{"Default", "light:Paper,dark:Deep Sea", "", "Apple", "Zebra"}));
    EXPECT_EQ(theme->currentText(), "light:Paper,dark:Deep Sea");
    ASSERT_TRUE(chooseText(theme, "Zebra"));
    EXPECT_EQ(f.lines("theme"), std::vector<std::string>{"theme = Zebra"});
    EXPECT_EQ(theme->currentText(), "Zebra");
    // The extra row exists only while the file holds a value that is not listed; it goes with the
    // first choice from the list.
    EXPECT_EQ(rows(theme), (QStringList{"Default", "", "Apple", "Zebra"}));
    ASSERT_TRUE(chooseText(theme, "Default"));
    // Choosing Default leaves the key in the file with an empty value and does not take the line
    // out.
    EXPECT_EQ(f.lines("theme"), std::vector<std::string>{"theme = "});
    EXPECT_EQ(theme->currentText(), "Default");
}

TEST(ThemesPane, AnEmptyThemeListSaysWhereThemesAreLookedFor) {
    SettingsFixture f;
    const std::string where = "No themes found. Themes are read from ~/.config/ghostty/themes and ~/themes.";
    {
        ThemesPane page(*f.context);
        page.refresh();
        EXPECT_EQ(rows(page.themePicker()), (QStringList{"Default", ""}));
        // isHidden() reads the label's own state. isVisible() would be false in any case here,
        // since the page itself is never shown.
        EXPECT_FALSE(page.noThemes()->isHidden());
        EXPECT_EQ(page.noThemes()->text().toStdString(), where);
    }
    // The palette's theme mode says the same in place of its list.
    QWidget window;
    window.resize(800, 600);
    auto* palette = new CommandPicker(*f.ws, [] {}, nullptr, &window);
    palette->setGeometry(window.rect());
    window.show();
    // Goes the way a person does: the typed name filters the commands, and Return on the match
    // switches the same picker to its list of themes.
    QTest::keyClicks(palette->searchField(), QStringLiteral("Change Theme"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    ASSERT_TRUE(palette->themeMode());
    EXPECT_TRUE(palette->shown().empty());
    EXPECT_EQ(palette->noThemesText().toStdString(), where);
    // Even with nothing to list the panel keeps some height, so the message has room.
    EXPECT_GT(palette->panelRect().height(), 100);

    // With a theme the hint goes.
    f.services.home.write("themes/Apple", "background = #FAFAFA\n");
    // A new page is needed: the names are read by load() in the constructor, and refresh() works
    // from the names already held.
    ThemesPane page(*f.context);
    page.refresh();
    EXPECT_TRUE(page.noThemes()->isHidden());
}

TEST(TerminalPane, TheStepperWritesCLocaleNumbersAndTheControlsFollowTheFile) {
    const QLocale before;
    // German writes a comma in decimal numbers, so a number formatted for the screen and one
    // written to the file can be told apart.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SettingsFixture f(std::string("font-family = Not A Real Font\nfont-size = 13.5\n"));
    {
        TerminalPane page(*f.context);
        f.follow(page);
        page.refresh();
        EXPECT_EQ(page.sizeLabel()->text(), "Size: 13,5");  // the person's locale on screen
        EXPECT_EQ(page.familyPicker()->currentText(), "Not A Real Font");
        EXPECT_EQ(page.familyPicker()->itemText(0), "Default");
        // A family that is not installed gets the row right after Default, which moves the
        // installed ones to 2 and later.
        EXPECT_EQ(page.familyPicker()->findText("Not A Real Font"), 1);
        EXPECT_GE(page.familyPicker()->findText("DejaVu Sans Mono"),
                  2);  // fontconfig's fixed-pitch families
        // The search compares whole names, so DejaVu Sans Mono is no match for DejaVu Sans, the
        // proportional font that must not be offered.
        EXPECT_LT(page.familyPicker()->findText("DejaVu Sans"), 0);
        // The stepper works in whole numbers, so one step from the file's 13.5 leads to 14 and not
        // to 14.5.
        page.sizeStepper()->stepUp();
        EXPECT_EQ(f.lines("font-size"), std::vector<std::string>{"font-size = 14"});
        EXPECT_EQ(page.sizeLabel()->text(), "Size: 14");
        ASSERT_TRUE(chooseText(page.familyPicker(), "Default"));
        EXPECT_EQ(f.lines("font-family"), std::vector<std::string>{"font-family = "});
        // With the unknown family gone from the file its row is gone too, leaving the installed
        // families and Default.
        EXPECT_EQ(page.familyPicker()->count(), int(fixedPitchFamilies().size()) + 1);
    }
    // The page is destroyed before this line; the default locale belongs to the whole process and
    // would otherwise carry over into other tests.
    QLocale::setDefault(before);

    // A second fixture with no configuration file shows the built-in defaults, free of the values
    // set above.
    SettingsFixture fresh;
    TerminalPane page(*fresh.context);
    fresh.follow(page);
    page.refresh();
    EXPECT_EQ(page.sizeLabel()->text(), "Size: 13");
    EXPECT_TRUE(find<QPushButton>(page, "block")->isChecked());
    QCheckBox* blink = toggle(page, "Blink");
    ASSERT_TRUE(blink);
    EXPECT_TRUE(blink->isChecked());
    EXPECT_EQ(find<ConfigSlider>(page, "pane-padding")->labelText(), "12");
    EXPECT_EQ(find<ConfigColorPicker>(page, "cursor-color")->shown().alpha(), 0);
    // The first click turns the default off. The second writes true in full, although that equals
    // the default, and does not remove the line.
    blink->click();
    EXPECT_EQ(fresh.lines("cursor-style-blink"),
              std::vector<std::string>{"cursor-style-blink = false"});
    blink->click();
    EXPECT_EQ(fresh.lines("cursor-style-blink"),
              std::vector<std::string>{"cursor-style-blink = true"});
    find<QPushButton>(page, "bar")->click();
    EXPECT_EQ(fresh.lines("cursor-style"), std::vector<std::string>{"cursor-style = bar"});
    EXPECT_TRUE(find<QPushButton>(page, "bar")->isChecked());
    // 72 is the top of the range, so a further step has to leave the value where it is.
    page.sizeStepper()->setValue(72);
    page.sizeStepper()->stepUp();
    EXPECT_EQ(page.sizeStepper()->value(), 72);
    // Here a position is the value itself, one pixel a step, unlike the sidebar's width with its
    // steps of 2.
    drag(find<ConfigSlider>(page, "pane-padding")->slider(), {16});
    EXPECT_EQ(fresh.lines("pane-padding"), std::vector<std::string>{"pane-padding = 16"});
}

TEST(AppearancePane, DefaultsPickersAndTheBackgroundToggle) {
    SettingsFixture f;
    AppearancePane page(*f.context);
    f.follow(page);
    page.refresh();
    EXPECT_EQ(find<QComboBox>(page, "Appearance")->currentText(), "Follow System");
    EXPECT_EQ(find<ConfigSlider>(page, "unfocused-pane-opacity")->labelText(), "70%");
    EXPECT_EQ(find<QComboBox>(page, "Layout")->currentText(), "Horizontal");
    EXPECT_EQ(find<QComboBox>(page, "Sidebar position")->currentText(), "Left");
    EXPECT_EQ(find<QComboBox>(page, "Pane icons stack")->currentText(), "Right");
    EXPECT_EQ(find<QComboBox>(page, "Filter")->currentText(), "None");
    EXPECT_EQ(rows(find<QComboBox>(page, "Filter")),
              (QStringList{"None", QString::fromUtf8("Floyd\u2013Steinberg"), "Atkinson",
                           QString::fromUtf8("Bayer 8\u00d78"), "PICO-8", "Commodore 64"}));

    ASSERT_TRUE(chooseText(find<QComboBox>(page, "Sidebar position"), "Right"));
    EXPECT_EQ(f.lines("sidebar-position"), std::vector<std::string>{"sidebar-position = right"});
    EXPECT_EQ(find<QComboBox>(page, "Sidebar position")->currentText(), "Right");
    // The list shows the name PICO-8, the file gets pico-8, and the workspace turns that back into
    // the enum; the three checks follow this path.
    ASSERT_TRUE(chooseText(find<QComboBox>(page, "Filter"), "PICO-8"));
    EXPECT_EQ(f.lines("background-image-filter"),
              std::vector<std::string>{"background-image-filter = pico-8"});
    EXPECT_EQ(f.ws->backgroundFilter(), BackgroundFilter::pico8);
    ASSERT_TRUE(chooseText(find<QComboBox>(page, "Appearance"), "Dark"));
    EXPECT_EQ(f.ws->appearance(), AppearanceMode::dark);

    // No picture yet: the toggle asks for one, and a cancelled chooser
    // leaves it off and stores nothing.
    QCheckBox* show = toggle(page, "Show background image");
    ASSERT_TRUE(show);
    // The box has to go back by itself after the cancelled chooser. Exactly one request shows that
    // this reset does not ask a second time, and the missing key shows that not even a false was
    // stored.
    show->click();
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ(std::count(f.services.calls.begin(), f.services.calls.end(), "choose image"), 1);
    EXPECT_EQ(f.services.bools.count("backgroundImageEnabled"), 0u);
}

TEST(GeneralPane, LaunchAtLoginConfigPathAndClearingImportedSettings) {
    SettingsFixture f;
    GeneralPane page(*f.context);
    f.follow(page);
    page.refresh();
    EXPECT_EQ(find<QLabel>(page, "configPath")->text(), "~/.config/config.orvane");
    QCheckBox* login = toggle(page, "Launch at login");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->isChecked());
    login->click();
    // The entry lies under the fixture's home, so the autostart folder of whoever runs the test is
    // not touched.
    const fs::path entry = f.home() / ".config/autostart/orvane.desktop";
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(login->isChecked());
    EXPECT_FALSE(page.loginError());
    // The same switch takes the entry away again; the box is compared with the file both times,
    // since the file is what counts at login.
    login->click();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login->isChecked());

    // The file did not exist until now. Opening it creates it first, so the editor is given a file
    // that is there.
    button(page, "Open")->click();
    EXPECT_EQ(f.services.opened, std::vector<std::string>{f.file().string()});
    EXPECT_TRUE(fs::exists(f.file()));
    EXPECT_TRUE(find<QLabel>(page, "openConfigError")->isHidden());
    // No editor takes it: the page and the window say why.
    f.services.openFails = "Could not open " + f.file().string() + ": no editor";
    button(page, "Open")->click();
    // One failure is reported in two places, on the page and as the workspace's command error,
    // with the same text.
    EXPECT_EQ(page.openError(), QString::fromStdString(*f.services.openFails));
    EXPECT_EQ(f.ws->commandError(), f.services.openFails);
    EXPECT_FALSE(find<QLabel>(page, "openConfigError")->isHidden());
    f.services.openFails.reset();
    // A later success has to clear the message, or the page would go on showing an old failure.
    button(page, "Open")->click();
    EXPECT_FALSE(page.openError());
    EXPECT_TRUE(find<QLabel>(page, "openConfigError")->isHidden());
    button(page, "Clear")->click();
    EXPECT_EQ(f.ws->notice(), "Using Orvane terminal defaults");
}

TEST(GeneralPane, UpdateControlsOnlyInABuildWithAFeed) {
    SettingsFixture f;
    {
        // No feed: the page says so and offers nothing that would do nothing.
        AppDelegate offline(std::nullopt);
        // The context holds a plain pointer to a local object, so the page that uses it lives in
        // the same block and goes before it.
        f.context->app = &offline;
        GeneralPane page(*f.context);
        page.refresh();
        for (QCheckBox* box : page.findChildren<QCheckBox*>())
            EXPECT_NE(box->text(), "Automatic updates");
        for (QPushButton* b : page.findChildren<QPushButton*>())
            EXPECT_NE(b->text(), "Check for Updates\u2026");
        EXPECT_EQ(find<QLabel>(page, "updatesOff")->text(), "Update checks are off in this build.");
    }
    // The address is never asked: no check starts here.
    AppDelegate online(QUrl(QStringLiteral("https://127.0.0.1:9/feed.json")));
    f.context->app = &online;
    GeneralPane page(*f.context);
    page.refresh();
    // findChild() is called directly because find() would record the expected absence as a
    // failure.
    EXPECT_EQ(page.findChild<QLabel*>("updatesOff"), nullptr);
    button(page, QStringLiteral("Check for Updates\u2026"));
    QCheckBox* automatic = toggle(page, "Automatic updates");
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->isChecked());
    // The box starts checked with nothing stored; only the click puts a value into the defaults.
    automatic->click();
    EXPECT_EQ(f.defaults.boolean("automaticallyCheckForUpdates"), false);
    // The delegate is destroyed before the fixture, so the fixture must not keep pointing at it.
    f.context->app = nullptr;
}

TEST(TerminalPane, TheFamilyPickerOffersOnlyMonospacedTextFonts) {
    // Both are installed with the test fonts: a colour emoji font and a
    // symbol font that calls itself monospaced but has no letters.
    const std::vector<std::string> families = fixedPitchFamilies();
    const auto offered = [&](const char* family) {
        return std::find(families.begin(), families.end(), family) != families.end();
    };
    EXPECT_TRUE(offered("DejaVu Sans Mono"));
    EXPECT_FALSE(offered("Noto Color Emoji"));
    EXPECT_FALSE(offered("PowerlineSymbols"));
}

TEST(ShortcutsPane, OneRowPerCommandInMenuOrderWithTheLinuxChord) {
    ShortcutsPane page;
    QFormLayout* rows = page.rows();
    // One row for each command, with none left out or merged. The first and last rows checked
    // below pin down the order.
    ASSERT_EQ(rows->rowCount(), int(Command::all().size()));
    auto text = [&](int row, QFormLayout::ItemRole role) {
        // The cast relies on both columns holding labels; another kind of widget in a row would
        // break this helper.
        return static_cast<QLabel*>(rows->itemAt(row, role)->widget())->text();
    };
    EXPECT_EQ(text(0, QFormLayout::LabelRole), "Toggle Light/Dark");
    EXPECT_EQ(text(0, QFormLayout::FieldRole), "Ctrl+Alt+Shift+A");
    EXPECT_EQ(text(rows->rowCount() - 1, QFormLayout::LabelRole), "Quit");
    EXPECT_EQ(text(rows->rowCount() - 1, QFormLayout::FieldRole), "Ctrl+Shift+Q");
    for (int row = 0; row < rows->rowCount(); ++row) {
        EXPECT_FALSE(
            text(row, QFormLayout::FieldRole).contains(QChar(0x2318)));  // no Command-key glyph
        EXPECT_FALSE(text(row, QFormLayout::FieldRole).isEmpty()) << row;
    }
}

// A stand-in for the command-line tool: logs its arguments and answers the
// status with `status`.
struct StandInTool {
    config_test::TempFolder dir;
    fs::path path;
    fs::path log;
    // The script logs its arguments, runs `extra`, and then looks at its first argument. With
    // --json it prints the status file; otherwise it prints "ran" with the second argument to
    // standard output and "warn" to standard error, so skill setup gives "ran setup".
    StandInTool(const std::string& status, const std::string& extra = "") {
        log = dir.path() / "calls";
        path = dir.write("orvane", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n" + extra +
                                       "if [ \"$1\" = --json ]; then cat '" +
                                       (dir.path() / "status").string() +
                                       "'; else echo \"ran $2\"; echo warn >&2; fi\n");
        dir.write("status", status);
        fs::permissions(path, fs::perms::owner_all);
    }
    // The script reads the status file on each call, so a new answer counts from the next call on
    // and the script stays as it is.
    void answer(const std::string& status) const { dir.write("status", status); }
    // One line for each call, in order; empty if the tool has not run.
    std::string calls() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Two agents, of which only the first is found on the machine, so the page should show one symbol
// and not two.
const char* kOneAgentOff =
    R"([{"agent":"claude","name":"Claude Code","found":true,"skill":"missing","hooks":"missing"},
                               {"agent":"codex","name":"Codex","found":false,"skill":"missing","hooks":"missing"}])";
// Hooks that are unsupported do not stand in the way: with a current skill the agent still counts
// as integrated.
const char* kOneAgentOn =
    R"([{"agent":"claude","name":"Claude Code","found":true,"skill":"current","hooks":"unsupported"}])";

TEST(IntegrationsPane, TheSwitchRunsSetupThenStatusAndShowsTheOutput) {
    StandInTool tool(kOneAgentOff);
    SettingsFixture f(std::nullopt, tool.path.string());
    IntegrationsPane page(*f.context);
    QCheckBox* integrate = toggle(page, "Integrate with available agents");
    ASSERT_TRUE(integrate);
    // The page asks the tool for the status in the background as soon as it is made, so the first
    // answer has to be awaited.
    ASSERT_TRUE(waitFor([&] { return !page.agents().empty(); }));
    EXPECT_FALSE(integrate->isChecked());
    EXPECT_TRUE(integrate->isEnabled());
    EXPECT_EQ(find<QWidget>(page, "agentGlyphs")->findChildren<QWidget*>().size(),
              1);  // the found one only
    EXPECT_EQ(find<QLabel>(page, "cliState")->text(), "Not installed");
    EXPECT_EQ(find<QPushButton>(page, "installCLI")->text(), "Install");

    // Changed before the click, because the page asks for the status again once setup has
    // finished.
    tool.answer(kOneAgentOn);
    integrate->click();
    // Busy from the click itself, before the tool has answered, so the disabled switch cannot
    // start a second run.
    EXPECT_TRUE(page.busy());
    EXPECT_FALSE(integrate->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !page.busy(); }));
    EXPECT_TRUE(integrate->isChecked());
    // Standard output comes first and standard error after it, with the last line break removed.
    EXPECT_EQ(page.message(), "ran setup\nwarn");
    EXPECT_EQ(tool.calls(), "--json skill status\nskill setup\n--json skill status\n");
    integrate->click();
    ASSERT_TRUE(waitFor([&] { return !page.busy(); }));
    EXPECT_EQ(tool.calls(),
              "--json skill status\nskill setup\n--json skill status\nskill remove\n--json skill "
              "status\n");
    EXPECT_TRUE(
        integrate
            ->isChecked());  // the tool still reports it integrated: the switch follows the tool

    // Agent control: each change re-registers, showing the page does not.
    const auto registered = [&] {
        return std::count_if(f.daemon.requests.begin(), f.daemon.requests.end(), [](const auto& r) {
            return r.body.at("type") == JSONValue("ui.actions.register");
        });
    };
    const auto before = registered();
    QCheckBox* control = toggle(page, "Allow agents to control Orvane");
    // Two clicks bring the switch back to its starting state, yet each one has to send a
    // registration of its own.
    control->click();
    control->click();
    EXPECT_EQ(registered(), before + 2);
    EXPECT_EQ(f.defaults.boolean("allowAgentControl"), false);
}

TEST(IntegrationsPane, ToolsThatFailHangOrAreMissing) {
    {
        // No JSON: no agents, the switch off and disabled.
        StandInTool tool("warning: something\n[]");
        SettingsFixture f(std::nullopt, tool.path.string());
        IntegrationsPane page(*f.context);
        // The list of agents stays empty here, so it cannot tell when the tool has run; the log
        // can. The pause after it gives the page time to take in the answer. The output does hold
        // valid JSON on its second line, but with text before it the whole is refused.
        ASSERT_TRUE(waitFor([&] { return fs::exists(tool.log); }));
        QTest::qWait(200);
        EXPECT_TRUE(page.agents().empty());
        EXPECT_FALSE(toggle(page, "Integrate with available agents")->isEnabled());
    }
    {
        // A tool that hangs is killed at its limit, with whatever it started.
        StandInTool tool(kOneAgentOn, "if [ \"$1\" = skill ]; then sleep 600 & sleep 600; fi\n");
        SettingsFixture f(std::nullopt, tool.path.string());
        IntegrationsPane page(*f.context);
        // A short limit keeps the test quick; the sleeps would last ten minutes.
        page.setToolTimeLimit(std::chrono::milliseconds(500));
        ASSERT_TRUE(waitFor([&] { return !page.agents().empty(); }));
        page.run("remove");
        ASSERT_TRUE(waitFor([&] { return !page.busy(); }));
        ASSERT_TRUE(page.message());
        // The message says that the time ran out. In the search that follows, the pattern sleep
        // 60[0] matches the text "sleep 600" but not its own command line, so the search does not
        // find itself.
        EXPECT_TRUE(page.message()->contains("did not finish within"))
            << page.message()->toStdString();
        // Killed with the tool's whole group; gone once the kill has landed.
        EXPECT_TRUE(
            waitFor([] { return std::system("pgrep -f 'sleep 60[0]' >/dev/null") != 0; }, 5000));
    }
    {
        // A fixture made without a tool path stands for a build that has no tool; the page must
        // say so once and not in several places.
        SettingsFixture f;
        IntegrationsPane page(*f.context);
        const QList<QLabel*> labels = page.findChildren<QLabel*>();
        EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                                [](QLabel* l) {
                                    return l->text() ==
                                           "This build has no bundled command-line tool.";
                                }),
                  1);
    }
}

// Closing the window only hides it: each page reads its lists again when
// the window is opened again, and Escape and Ctrl+W close it.
TEST(SettingsWindow, AWindowOpenedAgainShowsWhatIsThereNow) {
    StandInTool tool(kOneAgentOff);
    SettingsFixture f(std::nullopt, tool.path.string());
    f.services.home.write("themes/Apple", "background = #FAFAFA\n");
    // Stored before the window is made, as the constructor takes its first page from here.
    f.defaults.setString("settingsPane", "themes");
    SettingsWindow window(*f.context);
    // The shortcuts work only in the active window, so activation is awaited before the key is
    // sent. A failed ASSERT leaves just this lambda, not the whole test.
    const auto closeWith = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, key, modifiers);
        ASSERT_FALSE(window.isVisible());
    };
    window.show();
    EXPECT_EQ(rows(dynamic_cast<ThemesPane*>(window.page())->themePicker()),
              (QStringList{"Default", "", "Apple"}));
    closeWith(Qt::Key_Escape, Qt::NoModifier);
    f.services.home.write("themes/Zebra", "background = #101010\n");
    window.show();
    // The stored page has not changed, so the window keeps the same page object; the new theme
    // appears because the page reads its list again when shown.
    EXPECT_EQ(rows(dynamic_cast<ThemesPane*>(window.page())->themePicker()),
              (QStringList{"Default", "", "Apple", "Zebra"}));

    window.select(SettingsPane::general);
    EXPECT_FALSE(toggle(*window.page(), "Launch at login")->isChecked());
    closeWith(Qt::Key_W, Qt::ControlModifier);
    // Switches autostart on behind the page's back, in the same home, as another program could do
    // while the window is closed.
    ASSERT_TRUE(AutostartEntry(AutostartEntry::configHomeFor(f.home().string()))
                    .enable("/opt/Orvane/Orvane")
                    .ok());
    window.show();
    EXPECT_TRUE(toggle(*window.page(), "Launch at login")->isChecked());

    window.select(SettingsPane::integrations);
    // The pointer is used again after the window has been closed and reopened, which holds because
    // the selected page is kept and not made anew.
    auto* integrations = dynamic_cast<IntegrationsPane*>(window.page());
    ASSERT_TRUE(waitFor([&] { return !integrations->agents().empty(); }));
    EXPECT_FALSE(integrations->integrated());
    window.close();
    // The tool changes its answer while the window is closed, so only a fresh query on opening can
    // bring the switch on.
    tool.answer(kOneAgentOn);
    window.show();
    ASSERT_TRUE(waitFor([&] { return integrations->integrated(); }));
    EXPECT_TRUE(toggle(*window.page(), "Integrate with available agents")->isChecked());
}

TEST(IntegrationsPane, InstallLinksTheToolAndLeavesAFileOfThePersonsOwn) {
    StandInTool tool("[]");
    {
        SettingsFixture f(std::nullopt, tool.path.string());
        IntegrationsPane page(*f.context);
        find<QPushButton>(page, "installCLI")->click();
        // What is installed is a link to the bundled tool and not a copy, so the link's target is
        // compared.
        EXPECT_EQ(fs::read_symlink(f.home() / ".local/bin/orvane"), tool.path);
        EXPECT_EQ(find<QLabel>(page, "cliState")->text(), "Installed");
        EXPECT_EQ(find<QPushButton>(page, "installCLI")->text(), "Reinstall");
    }
    {
        // A file of the person's own: neither "Installed" nor a button
        // that silently does nothing, but the reason.
        SettingsFixture f(std::nullopt, tool.path.string());
        f.services.home.write(".local/bin/orvane", "mine\n");
        IntegrationsPane page(*f.context);
        // The reason is checked with isVisible(), which is true only when the page around it is
        // shown as well.
        page.show();
        EXPECT_EQ(page.cliState(), CLIInstaller::State::otherFile);
        EXPECT_EQ(find<QLabel>(page, "cliState")->text(), "Another file is there");
        QLabel* reason = find<QLabel>(page, "cliReason");
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(reason->text(), "~/.local/bin/orvane is not a link Orvane made, so it is left "
                                  "alone. Move it away to install the tool.");
        QPushButton* install = find<QPushButton>(page, "installCLI");
        EXPECT_FALSE(install->isEnabled());
        // A click on a disabled button does nothing; the next check makes sure that the person's
        // file was not replaced by a link.
        install->click();
        EXPECT_FALSE(fs::is_symlink(f.home() / ".local/bin/orvane"));
        // Moved away: the page offers the install again.
        fs::remove(f.home() / ".local/bin/orvane");
        // Called directly because the button is still disabled from the earlier state; the call
        // looks at the folder afresh and brings label, reason and button up to date.
        page.install();
        EXPECT_EQ(find<QLabel>(page, "cliState")->text(), "Installed");
        EXPECT_FALSE(reason->isVisible());
        EXPECT_TRUE(install->isEnabled());
    }
    {
        // The folder cannot be made: the alert names the failure.
        SettingsFixture f(std::nullopt, tool.path.string());
        // A plain file stands where the folder should be, so the folder cannot be created and the
        // link has no place to go.
        f.services.home.write(".local/bin", "not a folder");
        IntegrationsPane page(*f.context);
        QString alerted;
        // Has to be queued before the click, which does not return until the alert is closed. The
        // timer runs inside the alert's own event loop. If no alert opens, `alerted` stays empty
        // and the comparison below fails.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            alerted = box->text();
            box->accept();
        });
        find<QPushButton>(page, "installCLI")->click();
        EXPECT_EQ(alerted, "Could not install the Orvane CLI");
        EXPECT_EQ(find<QLabel>(page, "cliState")->text(), "Not installed");
    }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Answers the next modal question with the button of that text.
void answerWith(const QString& text) {
    // Call this before the code that asks, since the question blocks its caller. The text is
    // captured by value because the lambda runs after this function has returned. It must match
    // the button exactly, or the question stays open.
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) b->click();
    });
}

TEST(CLIInstallOffer, NotNowIsRememberedForThisVersionAndInstallLinks) {
    if (!CLIInstaller::offersInstall()) GTEST_SKIP() << "this build makes no offer at launch";
    StandInTool tool("[]");
    config_test::TempFolder home;
    const QByteArray oldResources = qgetenv("ORVANE_RESOURCES");
    qputenv("ORVANE_RESOURCES", QByteArray::fromStdString(tool.dir.path().string()));
    MemoryUserDefaults defaults;
    answerWith("Not Now");
    offerCLIInstallIfNeeded(defaults, home.path().string());
    // The refusal is stored as the app's version and not as a plain yes or no, so it holds for
    // this version alone.
    EXPECT_EQ(defaults.string(CLIInstaller::kDeclinedVersionKey), CLIInstaller::appVersion());
    EXPECT_FALSE(fs::exists(home.path() / ".local/bin/orvane"));
    offerCLIInstallIfNeeded(defaults, home.path().string());  // no question: returns at once

    // A refusal noted for another version does not count, so the question comes up again and can
    // be answered with Install.
    defaults.setString(CLIInstaller::kDeclinedVersionKey, "0.0.1");
    answerWith("Install");
    offerCLIInstallIfNeeded(defaults, home.path().string());
    EXPECT_EQ(fs::read_symlink(home.path() / ".local/bin/orvane"), tool.path);
    // Installing also removes the old refusal, and the key is gone instead of holding an empty
    // text.
    EXPECT_EQ(defaults.string(CLIInstaller::kDeclinedVersionKey), std::nullopt);
    // The variable belongs to the whole process, so it is put back for the tests that follow; an
    // empty old value is treated as not set.
    if (oldResources.isEmpty())
        qunsetenv("ORVANE_RESOURCES");
    else
        qputenv("ORVANE_RESOURCES", oldResources);
}

}  // namespace
}  // namespace app
