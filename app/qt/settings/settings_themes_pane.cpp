/*
 * Builds the controls of the page and keeps them in step with the configuration. The constructor
 * reads the theme names through load() and makes the wells in a fixed order, the single colours of
 * kColours first and then palette entries 0 to 15. refresh() walks wells_ in that same order by
 * position alone, so both loops must change together. A chosen theme goes to the workspace at
 * once, and the wells get the workspace to write through.
 */
#include "app/qt/settings/settings_themes_pane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "app/qt/settings/settings_colour_well.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// The pointer to member lets one table serve both the constructor and refresh(), which read the
// same field from different colour sets.
struct SingleColour {
    const char* title;
    const char* key;
    std::optional<Colour> GhosttyColors::*field;
};
constexpr SingleColour kColours[] = {
    {"Background", "background", &GhosttyColors::background},
    {"Text", "foreground", &GhosttyColors::foreground},
    {"Cursor", "cursor-color", &GhosttyColors::cursor},
    {"Selection", "selection-background", &GhosttyColors::selectionBackground},
    {"Selected text", "selection-foreground", &GhosttyColors::selectionForeground},
};
constexpr const char* kColourNames[] = {"Black", "Red",     "Green", "Yellow",
                                        "Blue",  "Magenta", "Cyan",  "White"};

// An index the map lacks gives nullopt, which leaves the well without a colour instead of showing
// black.
std::optional<Colour> paletteEntryOf(const GhosttyColors& colours, int index) {
    auto it = colours.palette.find(index);
    return it == colours.palette.end() ? std::nullopt : std::optional<Colour>(it->second);
}

}  // namespace

GhosttyColors currentColourSet(const TerminalStore& terminals) {
    // Without imported settings a default-constructed set takes their place, so the configuration
    // file's colours still apply.
    const GhosttyTerminalSettings effective = terminals.ghosttySettings()
                                                  .value_or(GhosttyTerminalSettings())
                                                  .applying(terminals.orvaneSettings());
    return terminals.isDark() ? effective.dark : effective.light;
}

ThemesPane::ThemesPane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), context_(context) {
    Workspace& ws = context_.ws;
    load();

    QFormLayout* theme = addSection({});
    theme_ = new QComboBox;
    theme_->setObjectName(QStringLiteral("Theme"));
    theme_->setMaxVisibleItems(20);
    theme->addRow(QStringLiteral("Theme"), theme_);
    noThemes_ = caption({});
    noThemes_->setObjectName(QStringLiteral("noThemes"));
    theme->addRow(noThemes_);
    // activated comes only from a choice by the person, so the rebuild in refresh() writes
    // nothing. The Default row carries an empty string and so writes an empty theme.
    connect(theme_, &QComboBox::activated, this, [this, &ws](int) {
        ws.writeConfig("theme", theme_->currentData().toString().toStdString());
    });

    const GhosttyColors colours = currentColourSet(context_.terminals);
    QFormLayout* singles =
        addSection(QStringLiteral("Colors"), QStringLiteral("Colors override the theme."));
    for (const SingleColour& c : kColours) {
        auto* well = new ConfigColorPicker(ws, QString::fromUtf8(c.title), colours.*c.field, c.key,
                                           std::nullopt);
        singles->addRow(well->title(), well);
        wells_.push_back(well);
    }
    QFormLayout* palette = addSection(QStringLiteral("ANSI Palette"));
    // The eight names serve both rows: column 1 is Red as entry 1 and again as entry 8 + 1 = 9.
    for (int first : {0, 8}) {
        auto* row = new QWidget;
        auto* wells = new QHBoxLayout(row);
        wells->setContentsMargins(0, 0, 0, 0);
        wells->setSpacing(6);
        for (int p = 0; p < 8; ++p) {
            const QString name = QString::fromUtf8(kColourNames[p]);
            auto* well = new ConfigColorPicker(ws, name, paletteEntryOf(colours, first + p),
                                               "palette", first + p);
            well->setToolTip(name);
            well->setFixedSize(30, 24);
            wells->addWidget(well);
            wells_.push_back(well);
        }
        wells->addStretch(1);
        palette->addRow(first == 0 ? QStringLiteral("Standard") : QStringLiteral("Bright"), row);
    }
}

void ThemesPane::load() {
    themes_.clear();
    for (const ThemeListing& listing : context_.ws.themes())
        themes_.push_back(listing.name);
}

void ThemesPane::refresh() {
    const Workspace& ws = context_.ws;
    const std::string current = ws.themeName().value_or("");
    {
        // Clearing and refilling moves the current index several times; no listener should hear of
        // these passing states.
        const QSignalBlocker quiet(theme_);
        theme_->clear();
        theme_->addItem(QStringLiteral("Default"), QString());
        if (!current.empty() && std::find(themes_.begin(), themes_.end(), current) == themes_.end())
            theme_->addItem(QString::fromStdString(current), QString::fromStdString(current));
        theme_->insertSeparator(theme_->count());
        for (const std::string& name : themes_)
            theme_->addItem(QString::fromStdString(name), QString::fromStdString(name));
        // findData() gives -1 for a value without a row, and max() turns that into row 0, Default.
        theme_->setCurrentIndex(std::max(0, theme_->findData(QString::fromStdString(current))));
    }
    noThemes_->setText(themes_.empty() ? QString::fromStdString(context_.ws.noThemesText())
                                       : QString());
    noThemes_->setVisible(themes_.empty());
    const GhosttyColors colours = currentColourSet(context_.terminals);
    // Positions 0 to 4 are the single colours, so palette entry 9 is at 5 + 9 = 14.
    std::size_t next = 0;
    for (const SingleColour& c : kColours)
        wells_[next++]->setHex(colours.*c.field);
    for (int index = 0; index < 16; ++index)
        wells_[next++]->setHex(paletteEntryOf(colours, index));
}

}  // namespace app
