/*
 * Finds the installed fixed-pitch fonts through fontconfig and builds the font, cursor and pane
 * spacing controls, which write their config keys through the Workspace. `load` gathers the font
 * families and `refresh` rebuilds the family box from them, so `load` has to come first. `refresh`
 * also sets the other controls from the config and style. Some of these controls signal on changes
 * made by code as well as by a person, so `refresh` blocks their signals to avoid writing back
 * what it has just read.
 */
#include "app/qt/settings/settings_terminal_pane.h"

#include <fontconfig/fontconfig.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "app/core/config/config_text.h"
#include "app/qt/settings/settings_colour_well.h"
#include "app/qt/settings/settings_config_slider.h"
#include "app/qt/settings/settings_themes_pane.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// Each row holds the label and then the config value. The row's index is also the button's id in
// the group, and the loops over this table count to 3, so a new shape means changing those loops
// too.
constexpr const char* kShapes[][2] = {
    {"Block", "block"}, {"Bar", "bar"}, {"Underline", "underline"}};

}  // namespace

namespace {

// A font the terminal can draw text with: not a colour (emoji) font, and
// every printable ASCII character present, which leaves out symbol-only
// fonts that still call themselves monospaced.
bool drawsTerminalText(FcPattern* font) {
    // A font that does not state the property gives no match and counts as not coloured.
    FcBool colour = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return false;
    // The set still belongs to the pattern, so it is not destroyed here.
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) return false;
    // Runs from the space, 0x20, to the tilde, 0x7E: 95 characters, and one missing is enough to
    // reject the font.
    for (FcChar32 c = 0x20; c < 0x7F; ++c)
        if (!FcCharSetHasChar(chars, c)) return false;
    return true;
}

}  // namespace

// Returns the family names sorted and without duplicates; the list is empty when fontconfig finds
// nothing suitable.
std::vector<std::string> fixedPitchFamilies() {
    // Fonts installed since the last look are listed too.
    FcInitBringUptoDate();
    std::vector<std::string> families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // Results carry only the properties named here, and `drawsTerminalText` needs the last two:
    // without FC_CHARSET it would reject every font, and without FC_COLOR it would let colour
    // fonts through. The null ends the argument list.
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_COLOR, FC_CHARSET, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, fields)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            // Points into the font's pattern, which `FcFontSetDestroy` frees below, so the name is
            // copied into a string before that.
            FcChar8* family = nullptr;
            // The first family name is the font's own; later ones are
            // translations.
            if (drawsTerminalText(fonts->fonts[i]) &&
                FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
                family)
                families.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    // One family can be listed several times, for instance when its styles cover different
    // characters. `std::unique` drops only neighbouring duplicates, hence the sort first.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

TerminalPane::TerminalPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), context_(context) {
    Workspace& ws = context_.ws;
    // Fills the families now, so that a `refresh` before the first show event already has a list.
    // A virtual call in a constructor reaches this class's own `load`, not one from a class
    // derived from it.
    load();

    QFormLayout* font = addSection(QStringLiteral("Font"));
    family_ = new QComboBox;
    family_->setObjectName(QStringLiteral("Family"));
    family_->setMaxVisibleItems(20);
    font->addRow(QStringLiteral("Family"), family_);
    connect(family_, &QComboBox::activated, this, [this, &ws](int) {
        ws.writeConfig("font-family", family_->currentData().toString().toStdString());
    });
    sizeLabel_ = new QLabel;
    sizeLabel_->setObjectName(QStringLiteral("sizeLabel"));
    size_ = new QSpinBox;
    size_->setObjectName(QStringLiteral("Size"));
    size_->setRange(6, 72);
    size_->setSingleStep(1);
    size_->setFixedWidth(70);
    font->addRow(sizeLabel_, size_);
    // Every step writes; typed digits write once the field is left.
    size_->setKeyboardTracking(false);
    // `valueChanged` also fires when code sets the value, which is why `refresh` blocks it.
    connect(size_, &QSpinBox::valueChanged, this,
            [&ws](int value) { ws.writeConfig("font-size", formatConfigNumber(value)); });

    QFormLayout* cursor = addSection(
        QStringLiteral("Cursor"),
        QStringLiteral("Programs such as editors can still change the cursor while they run."));
    auto* segments = new QWidget;
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    shape_ = new QButtonGroup(this);
    shape_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        auto* segment = new QPushButton(QString::fromUtf8(kShapes[i][0]));
        segment->setObjectName(QString::fromUtf8(kShapes[i][1]));
        segment->setCheckable(true);
        shape_->addButton(segment, i);
        row->addWidget(segment);
    }
    row->addStretch(1);
    cursor->addRow(QStringLiteral("Shape"), segments);
    // `idClicked` comes only from a click, so checking a button in `refresh` writes nothing and
    // needs no blocker. The id is the row in `kShapes`.
    connect(shape_, &QButtonGroup::idClicked, this,
            [&ws](int id) { ws.writeConfig("cursor-style", kShapes[id][1]); });
    blink_ = new QCheckBox(QStringLiteral("Blink"));
    cursor->addRow(blink_);
    // `toggled` fires for changes made by code too, unlike `clicked`, so `refresh` has to block
    // it.
    connect(blink_, &QCheckBox::toggled, this,
            [&ws](bool on) { ws.writeConfig("cursor-style-blink", on ? "true" : "false"); });
    cursorColour_ = new ConfigColorPicker(ws, QStringLiteral("Color"),
                                          currentColourSet(context_.terminals).cursor,
                                          "cursor-color", std::nullopt);
    cursor->addRow(cursorColour_->title(), cursorColour_);

    const OrvaneStyle& style = ws.style();
    QFormLayout* panes = addSection(QStringLiteral("Panes"));
    gap_ = new ConfigSlider(ws, QStringLiteral("Gap"), "pane-gap", style.paneGap, 0, 64, 1);
    // The fallback of 12 for an unset padding is repeated in `refresh`; the two must agree or the
    // slider would jump on the first refresh.
    padding_ = new ConfigSlider(ws, QStringLiteral("Padding"), "pane-padding",
                                style.panePadding.value_or(12), 0, 64, 1);
    radius_ = new ConfigSlider(ws, QStringLiteral("Corner radius"), "pane-corner-radius",
                               style.paneCornerRadius, 0, 40, 1);
    for (ConfigSlider* s : {gap_, padding_, radius_})
        panes->addRow(s->title(), s);
}

void TerminalPane::load() { families_ = fixedPitchFamilies(); }

// Brings every control in line with the config, the style and the current colour set, with
// fallbacks for settings left unset.
void TerminalPane::refresh() {
    const Workspace& ws = context_.ws;
    const GhosttyTerminalSettings& terminal = ws.config().terminal;
    const std::string family = terminal.fontFamily.value_or("");
    {
        const QSignalBlocker quiet(family_);
        family_->clear();
        family_->addItem(QStringLiteral("Default"), QString());
        // A configured family that is not in the list, perhaps because it was uninstalled, gets
        // its own entry so the box still shows what the config says. With "Foo" configured and
        // only "Bar" found, the entries are Default, Foo, Bar and index 1 is selected.
        if (!family.empty() &&
            std::find(families_.begin(), families_.end(), family) == families_.end())
            family_->addItem(QString::fromStdString(family), QString::fromStdString(family));
        for (const std::string& name : families_)
            family_->addItem(QString::fromStdString(name), QString::fromStdString(name));
        // `findData` gives -1 for no match, which `std::max` turns into 0, the Default entry.
        family_->setCurrentIndex(std::max(0, family_->findData(QString::fromStdString(family))));
    }
    const double size = terminal.fontSize.value_or(13);
    // The label in the person's locale; the file gets the C locale's digits.
    sizeLabel_->setText(QStringLiteral("Size: ") +
                        QLocale().toString(size, 'g', QLocale::FloatingPointShortest));
    {
        const QSignalBlocker quiet(size_);
        // The spin box holds whole numbers from 6 to 72, so 13.5 shows as 13 and 80 as 72, while
        // the label above gives the exact size. With signals blocked, the rounded or clamped
        // number does not replace the one in the config.
        size_->setValue(static_cast<int>(size));
    }
    const std::string shape = terminal.cursorStyle.value_or("block");
    // The group is exclusive, so checking one button releases the others. A style that matches no
    // row leaves the buttons as they were.
    for (int i = 0; i < 3; ++i)
        if (shape == kShapes[i][1]) shape_->button(i)->setChecked(true);
    {
        const QSignalBlocker quiet(blink_);
        // An unset blink is shown as on.
        blink_->setChecked(terminal.cursorBlink.value_or(true));
    }
    cursorColour_->setHex(currentColourSet(context_.terminals).cursor);
    const OrvaneStyle& style = ws.style();
    gap_->setValue(style.paneGap);
    padding_->setValue(style.panePadding.value_or(12));
    radius_->setValue(style.paneCornerRadius);
}

}  // namespace app
