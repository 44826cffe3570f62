/*
 * Builds the controls for light or dark mode, opacity, the tab strip and the background picture,
 * and keeps them in step with the Workspace. The constructor makes each control once and wires it
 * to the Workspace; `refresh` goes the other way, reading the Workspace and its style back into
 * the controls. The combo boxes carry the stored value as item data, so their visible labels can
 * change without touching what is written. Until `refresh` has run, a combo box simply stands on
 * its first entry.
 */
#include "app/qt/settings/settings_interface_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/core/config/background_filter.h"
#include "app/qt/settings/settings_config_slider.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// The name doubles as object name and accessible name. Each option's value goes in as item data,
// which the handlers read with `currentData` and `selectData` searches, so both sides must use the
// same type: an int for enums, a bool or a QString otherwise. The box is returned without a
// parent; adding it to a form row gives it one.
QComboBox* valuePicker(const QString& name,
                       std::initializer_list<std::pair<const char*, QVariant>> options) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(name);
    for (const auto& [label, value] : options)
        box->addItem(QString::fromUtf8(label), value);
    return box;
}

// Shows the entry whose data equals the value, with signals blocked so that listeners take no
// notice. `findData` gives -1 when nothing matches, and index -1 leaves the box with no selection:
// an icon stack of "diagonal" would show none of the four directions.
void selectData(QComboBox* box, const QVariant& value) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

struct FilterOption {
    BackgroundFilter filter;
    const char* label;
    const char* raw;
};
// The order here is the order in the Filter box. `raw` is both the item's data and the text
// written to the config, while `filter` is what `refresh` compares with the Workspace, so a new
// filter needs all three fields filled in.
constexpr FilterOption kFilters[] = {
    {BackgroundFilter::none, "None", "none"},
    {BackgroundFilter::floydSteinberg, "Floyd\u2013Steinberg", "floyd-steinberg"},
    {BackgroundFilter::atkinson, "Atkinson", "atkinson"},
    {BackgroundFilter::bayer, "Bayer 8\u00d78", "bayer"},
    {BackgroundFilter::pico8, "PICO-8", "pico-8"},
    {BackgroundFilter::c64, "Commodore 64", "c64"},
};

}  // namespace

AppearancePane::AppearancePane(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent), context_(context) {
    Workspace& ws = context_.ws;
    const OrvaneStyle& style = ws.style();

    QFormLayout* mode = addSection({});
    appearance_ =
        valuePicker(QStringLiteral("Appearance"), {{"Follow System", int(AppearanceMode::system)},
                                                   {"Light", int(AppearanceMode::light)},
                                                   {"Dark", int(AppearanceMode::dark)}});
    mode->addRow(QStringLiteral("Appearance"), appearance_);
    // `activated` is sent only when a person picks an entry, so setting the index from `refresh`
    // writes nothing back. Capturing the local reference `ws` by reference binds to the Workspace
    // itself, which must therefore outlive this page, not just the constructor.
    connect(appearance_, &QComboBox::activated, this, [this, &ws](int) {
        ws.setAppearance(static_cast<AppearanceMode>(appearance_->currentData().toInt()));
    });

    QFormLayout* window = addSection(QStringLiteral("Window"));
    windowOpacity_ = new ConfigSlider(ws, QStringLiteral("Window opacity"), "window-opacity",
                                      style.windowOpacity, 0.3, 1.0, 0.05);
    unfocused_ =
        new ConfigSlider(ws, QStringLiteral("Unfocused pane opacity"), "unfocused-pane-opacity",
                         style.unfocusedPaneOpacity, 0.2, 1.0, 0.05);
    for (ConfigSlider* s : {windowOpacity_, unfocused_})
        window->addRow(s->title(), s);

    QFormLayout* tabs = addSection(QStringLiteral("Tabs"));
    layout_ =
        valuePicker(QStringLiteral("Layout"), {{"Horizontal", int(TabStripLayout::horizontal)},
                                               {"Vertical", int(TabStripLayout::vertical)}});
    tabs->addRow(QStringLiteral("Layout"), layout_);
    connect(layout_, &QComboBox::activated, this, [this, &ws](int) {
        ws.setTabStripLayout(static_cast<TabStripLayout>(layout_->currentData().toInt()));
    });
    // The data is a bool so that `refresh` can look it up straight from `sidebarOnRight`; the
    // handler turns it into the config's words, false to "left" and true to "right".
    sidebarPosition_ =
        valuePicker(QStringLiteral("Sidebar position"), {{"Left", false}, {"Right", true}});
    tabs->addRow(QStringLiteral("Sidebar position"), sidebarPosition_);
    connect(sidebarPosition_, &QComboBox::activated, this, [this, &ws](int) {
        ws.writeConfig("sidebar-position",
                       sidebarPosition_->currentData().toBool() ? "right" : "left");
    });
    // Here the data is the config text itself, written as it stands and matched against
    // `tabIconStack` in `refresh`.
    iconStack_ =
        valuePicker(QStringLiteral("Pane icons stack"), {{"Right", QStringLiteral("right")},
                                                         {"Left", QStringLiteral("left")},
                                                         {"Down", QStringLiteral("down")},
                                                         {"Up", QStringLiteral("up")}});
    tabs->addRow(QStringLiteral("Pane icons stack"), iconStack_);
    connect(iconStack_, &QComboBox::activated, this, [this, &ws](int) {
        ws.writeConfig("tab-icon-stack", iconStack_->currentData().toString().toStdString());
    });
    sidebarWidth_ = new ConfigSlider(ws, QStringLiteral("Sidebar width"), "sidebar-width",
                                     style.sidebarWidth, 140, 480, 2);
    tabs->addRow(sidebarWidth_->title(), sidebarWidth_);

    QFormLayout* image = addSection(QStringLiteral("Background Image"));
    showImage_ = new QCheckBox(QStringLiteral("Show background image"));
    image->addRow(showImage_);
    // Whatever the new state: the store decides (without a picture it asks
    // for one instead).
    connect(showImage_, &QCheckBox::clicked, this, [this, &ws](bool) {
        ws.toggleBackgroundImage();
        // The click has already flipped the box, but the Workspace may not have followed. Reading
        // it back corrects the tick: with no picture loaded, the box ticked by the click is
        // cleared again.
        refresh();
    });
    auto* chooseImage = new QPushButton(QStringLiteral("Choose Image\u2026"));
    chooseImage->setObjectName(QStringLiteral("chooseImage"));
    auto* chooseRow = new QWidget;
    auto* chooseLayout = new QHBoxLayout(chooseRow);
    chooseLayout->setContentsMargins(0, 0, 0, 0);
    chooseLayout->addWidget(chooseImage);
    // The stretch takes up the spare width, so the button keeps its natural size at the left of
    // the row.
    chooseLayout->addStretch(1);
    image->addRow(chooseRow);
    connect(chooseImage, &QPushButton::clicked, this, [&ws] { ws.chooseBackgroundImage(); });
    filter_ = new QComboBox;
    filter_->setObjectName(QStringLiteral("Filter"));
    for (const FilterOption& f : kFilters)
        filter_->addItem(QString::fromUtf8(f.label), QString::fromUtf8(f.raw));
    image->addRow(QStringLiteral("Filter"), filter_);
    connect(filter_, &QComboBox::activated, this, [this, &ws](int) {
        ws.writeConfig("background-image-filter", filter_->currentData().toString().toStdString());
    });
}

// Copies the Workspace's current state into the controls. It can run at any time after
// construction and as often as needed, since it adds no widgets or entries.
void AppearancePane::refresh() {
    const Workspace& ws = context_.ws;
    const OrvaneStyle& style = ws.style();
    selectData(appearance_, int(ws.appearance()));
    windowOpacity_->setValue(style.windowOpacity);
    unfocused_->setValue(style.unfocusedPaneOpacity);
    selectData(layout_, int(ws.tabStripLayout()));
    selectData(sidebarPosition_, style.sidebarOnRight);
    selectData(iconStack_, QString::fromStdString(style.tabIconStack));
    sidebarWidth_->setValue(style.sidebarWidth);
    {
        const QSignalBlocker quiet(showImage_);
        // Ticked only when the background is enabled and a picture is actually there; an enabled
        // setting with a null image shows as off.
        showImage_->setChecked(ws.backgroundImageEnabled() && !ws.backgroundImage().isNull());
    }
    // The Workspace reports an enum but the box is keyed by text, so the table translates:
    // `BackgroundFilter::pico8` selects the entry whose data is "pico-8". A filter absent from the
    // table would leave the earlier selection standing.
    for (const FilterOption& f : kFilters)
        if (f.filter == ws.backgroundFilter()) selectData(filter_, QString::fromUtf8(f.raw));
}

}  // namespace app
