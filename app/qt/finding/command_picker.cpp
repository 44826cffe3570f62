/*
 * Draws and drives the command palette: a search field above a list of entries with actions, and a
 * second mode that lists themes and previews the selected one. rebuild() makes the entries from
 * the workspace, filters them into shownIndex_ and has layoutLines() place one line per shown
 * entry. Painting, mouse presses, the selection and run() share that one row index, so lines_ and
 * shownIndex_ must change together. Keys arrive through an event filter on the search field, and
 * theme mode is entered by running its entry.
 */
#include "app/qt/finding/command_picker.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/core/config/theme.h"
#include "app/qt/config/glyph_strength.h"
#include "app/qt/shell/app_resources.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/widgets/painted_tooltips.h"
#include "app/qt/finding/picker_style.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/shell/update_feed_controller.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

constexpr double kPanelWidth = 420;
constexpr double kPanelRadius = 15;
constexpr double kShadowBlur = 20;
constexpr double kShadowDrop = 8;
constexpr double kPalettePadding = 8;
constexpr double kPaletteSearchHeight = 34;
constexpr double kPaletteSpacing = 6;
constexpr double kPaletteRowHeight = 30;
constexpr double kPaletteRowSpacing = 2;
constexpr double kPaletteHeadingHeight = 20;
constexpr double kBannerHeight = 32;
// Room for the few lines that say where themes are looked for.
constexpr double kNoThemesHeight = 76;
const char* const kNext = "\u203A";

// The result holds a value even when the shortcut's text is empty; the optional is there to fit
// the entry's field.
std::optional<std::string> chord(CommandAction action) {
    return shortcutText(action).toStdString();
}

}  // namespace

CommandPicker::CommandPicker(Workspace& ws, std::function<void()> openSettings,
                             UpdateController* updates, QWidget* parent)
    : QWidget(parent), ws_(ws), openSettings_(std::move(openSettings)), updates_(updates) {
    setObjectName("palette");
    search_ = new QLineEdit(this);
    search_->setObjectName("paletteSearch");
    search_->setFrame(false);
    search_->setFont(pickerFont(13));
    // The search field has the focus, so the picker sees the arrows, Return and Escape through
    // this filter.
    search_->installEventFilter(this);
    setFocusProxy(search_);
    // This also runs when the code clears a field that had text, as enterThemeMode() and the clear
    // button do.
    connect(search_, &QLineEdit::textChanged, this, [this] { queryChanged(); });
    // The rows follow the store: names, markers and workspaces as they are now.
    for (auto signal : {&Workspace::tabsChanged, &Workspace::sessionIDChanged,
                        &Workspace::flagsChanged, &Workspace::windowSettingsChanged,
                        &Workspace::configChanged, &Workspace::backgroundImageEnabledChanged,
                        &Workspace::backgroundImageChanged, &Workspace::metasChanged})
        connect(&ws_, signal, this, [this] { rebuild(); });
    rebuild();
    // With this object as the timer's context, the call is dropped if the picker is destroyed
    // within the 100 ms.
    QTimer::singleShot(100, this, [this] { search_->setFocus(); });
}

// Withdraws a theme preview if previewSelection() started one. The flag goes down before the
// workspace is called, so a second call does nothing.
void CommandPicker::finish() {
    if (!previewed_) return;
    previewed_ = false;
    ws_.previewTheme(std::nullopt);
}

std::vector<PaletteEntry> CommandPicker::shown() const {
    std::vector<PaletteEntry> out;
    for (std::size_t i : shownIndex_)
        out.push_back(entries_[i]);
    return out;
}

// The ids do more than name a row: run() recognises kChangeThemeID, and rebuild() compares ids to
// see whether the shown rows changed. The actions capture the workspace or a copied callback and
// not the picker, because run() closes the palette before it calls them.
std::vector<PaletteEntry> CommandPicker::buildEntries() {
    if (themeMode_) return themeEntries();
    Workspace& ws = ws_;
    std::vector<PaletteEntry> e;
    const auto add = [&e](std::string id, std::string title, std::optional<std::string> detail,
                          std::optional<std::string> shortcut, std::function<void()> action) {
        e.push_back(PaletteEntry{std::move(id), std::move(title), std::move(detail),
                                 std::move(shortcut), std::nullopt, std::move(action)});
    };
    add("Change Session", "Change Session", ws.name(), kNext, [&ws] {
        // After the palette has closed.
        QTimer::singleShot(0, &ws, [&ws] { ws.setSessionPickerOpen(true); });
    });
    for (const SessionSnapshot* s : ws.sessions()) {
        std::string detail = "This Computer";
        if (s->remote) {
            detail = s->remote->hostname;
            // Port 22 is left out as the usual one for SSH: host "build" on port 2222 reads
            // "build:2222", on port 22 just "build".
            if (s->remote->port != 22) detail += ":" + std::to_string(s->remote->port);
        } else {
            detail = localHostLabel();
        }
        // The action captures a copy of the id, so it does not hold on to the snapshot pointer of
        // this loop.
        const std::string id = s->sessionID;
        add("session:" + id, "Workspace: " + s->label, detail,
            id == ws.sessionID() ? std::optional<std::string>("Current") : std::nullopt,
            [&ws, id] { ws.selectSession(id); });
    }
    const Tab tab = ws.tab();
    add("Rename Tab", "Rename Tab", tab.label, kNext,
        [&ws] { ws.setEditor(EditorKind::renameTab); });
    add("Rename Session", "Rename Session", ws.name(), chord(CommandAction::renameSession),
        [&ws] { ws.setEditor(EditorKind::renameSession); });
    add(kAddRemoteHostID, kAddRemoteHostID, std::nullopt, kNext,
        [&ws] { ws.setEditor(EditorKind::addHost); });
    add("New Session", "New Session", std::nullopt, chord(CommandAction::newSession),
        [&ws] { ws.setEditor(EditorKind::newSession); });
    add("New Tab", "New Tab", std::nullopt, chord(CommandAction::newTab), [&ws] { ws.newTab(); });
    // Without a focused pane there is no directory to ask for, and the entry has no detail.
    std::optional<std::string> cwd;
    if (!tab.focus.empty()) cwd = ws.meta(tab.focus).cwd;
    add("Go to Directory\u2026", "Go to Directory\u2026", cwd, chord(CommandAction::goToDirectory),
        [&ws] { ws.setEditor(EditorKind::goDirectory); });
    add("Close Tab", "Close Tab", std::nullopt, chord(CommandAction::closeTab),
        [&ws] { ws.closeTab(); });
    add("Refresh Sessions", "Refresh Sessions", std::nullopt, chord(CommandAction::refreshSessions),
        [&ws] {
            ws.refresh();
            ws.refreshHosts();
        });
    add("Delete Workspace", "Delete Workspace", ws.name(), chord(CommandAction::deleteWorkspace),
        [&ws] { ws.setConfirmCloseSession(true); });
    // The action is empty because run() catches this id first and switches to theme mode with the
    // palette still open.
    add(kChangeThemeID, kChangeThemeID, ws.themeName().value_or("Default"), kNext, [] {});
    const auto current = [&ws](AppearanceMode m) {
        return ws.appearance() == m ? std::optional<std::string>("Current") : std::nullopt;
    };
    add("Appearance: Follow System", "Appearance: Follow System", current(AppearanceMode::system),
        std::nullopt, [&ws] { ws.setAppearance(AppearanceMode::system); });
    add("Appearance: Light", "Appearance: Light", current(AppearanceMode::light), std::nullopt,
        [&ws] { ws.setAppearance(AppearanceMode::light); });
    add("Appearance: Dark", "Appearance: Dark", current(AppearanceMode::dark), std::nullopt,
        [&ws] { ws.setAppearance(AppearanceMode::dark); });
    add("Toggle Tab Layout",
        ws.tabStripLayout() == TabStripLayout::horizontal ? "Switch to Vertical Tabs"
                                                          : "Switch to Horizontal Tabs",
        std::nullopt, chord(CommandAction::toggleTabLayout), [&ws] { ws.toggleTabStripLayout(); });
    // The title shows the side as of the last rebuild, while the action reads the side again when
    // it runs. The id stays the same whichever title is shown.
    add("Toggle Sidebar Position",
        ws.style().sidebarOnRight ? "Move Sidebar to Left" : "Move Sidebar to Right", std::nullopt,
        std::nullopt, [&ws] {
            ws.writeConfig("sidebar-position", ws.style().sidebarOnRight ? "left" : "right");
        });
    add("Toggle Sidebar", ws.sidebarHidden() ? "Show Sidebar" : "Hide Sidebar", std::nullopt,
        chord(CommandAction::toggleSidebar), [&ws] { ws.setSidebarHidden(!ws.sidebarHidden()); });
    add("Settings\u2026", "Settings\u2026", std::nullopt, chord(CommandAction::settings),
        [open = openSettings_] {
            if (open) open();
        });
    add("Open Config File", "Open Config File", std::nullopt, std::nullopt,
        [&ws] { ws.openConfig(); });
    add("Import Ghostty Settings", "Import Ghostty Settings", std::nullopt, std::nullopt,
        [&ws] { ws.importGhosttySettings(); });
    add("Use Orvane Terminal Defaults", "Use Orvane Terminal Defaults", std::nullopt, std::nullopt,
        [&ws] { ws.clearGhosttySettings(); });
    add("Set Background Image\u2026", "Set Background Image\u2026", "Dithered", std::nullopt,
        [&ws] { ws.chooseBackgroundImage(); });
    const std::string background =
        ws.backgroundImageEnabled() ? "Hide Background Image" : "Show Background Image";
    // Here the id is the title itself, so switching the image on or off changes the id, and
    // rebuild() then treats the shown rows as changed.
    add(background, background,
        ws.backgroundImage().isNull() ? std::optional<std::string>("Choose an image")
                                      : std::nullopt,
        std::nullopt, [&ws] { ws.toggleBackgroundImage(); });
    add("Split Pane Right", "Split Pane Right", std::nullopt, chord(CommandAction::splitRight),
        [&ws] { ws.split(Axis::horizontal); });
    add("Split Pane Down", "Split Pane Down", std::nullopt, chord(CommandAction::splitDown),
        [&ws] { ws.split(Axis::vertical); });
    add("Toggle Pane Zoom", "Toggle Pane Zoom", std::nullopt, chord(CommandAction::toggleZoom),
        [&ws] { ws.toggleZoom(); });
    add("Float or Dock Pane", "Float or Dock Pane", std::nullopt, chord(CommandAction::floatOrDock),
        [&ws] { ws.toggleFloating(); });
    add("Hide Pane", "Hide Pane", "It keeps running", chord(CommandAction::hidePane), [&ws] {
        // The focus is read when the entry runs, not when it is built; with no focused pane
        // nothing is hidden.
        if (const std::string f = ws.tab().focus; !f.empty()) ws.hide(f);
    });
    add("Move Pane Forward", "Move Pane Forward", "Swap with the next pane",
        chord(CommandAction::movePaneForward), [&ws] { ws.swapStep(1); });
    add("Move Pane Back", "Move Pane Back", "Swap with the previous pane",
        chord(CommandAction::movePaneBack), [&ws] { ws.swapStep(-1); });
    // There may be no current session, and its list of hidden panes is optional, so both are
    // tested before the loop.
    if (const SessionSnapshot* s = ws.currentSession(); s && s->hidden) {
        for (const std::string& block : *s->hidden) {
            const PaneMeta meta = ws.meta(block);
            add("hidden:" + block, "Show Hidden Pane: " + meta.title, meta.cwd, std::nullopt,
                [&ws, block] { ws.floatPane(block); });
        }
    }
    return e;
}

// Makes one entry per theme in the order of themeList_, which enterThemeMode() fills. The "theme:"
// prefix is part of the id that previewSelection() turns back into a name with paletteThemeName().
// Running an entry writes the theme to the configuration, whereas moving over it merely previews
// it.
std::vector<PaletteEntry> CommandPicker::themeEntries() const {
    std::vector<PaletteEntry> e;
    for (const ThemeListing& t : themeList_) {
        const char* section = t.source == ThemeListing::Source::user     ? "Your Themes"
                              : t.source == ThemeListing::Source::orvane ? "Orvane"
                                                                         : "Ghostty";
        Workspace& ws = ws_;
        const std::string name = t.name;
        e.push_back(PaletteEntry{
            "theme:" + name, name, std::nullopt,
            ws.themeName() == name ? std::optional<std::string>("\u2713") : std::nullopt, section,
            [&ws, name] { ws.writeConfig("theme", name); }});
    }
    return e;
}

// The old ids are gathered first, because shownIndex_ points into the entries_ about to be
// replaced. The list scrolls to the selection only if the shown ids or their order changed. A new
// detail, such as another directory, just repaints and leaves a list the user has scrolled by
// wheel where it is.
void CommandPicker::rebuild() {
    std::vector<std::string> before;
    for (std::size_t i : shownIndex_)
        before.push_back(entries_[i].id);
    entries_ = buildEntries();
    shownIndex_ = filterPalette(entries_, search_->text().toStdString());
    layoutLines();
    std::vector<std::string> after;
    for (std::size_t i : shownIndex_)
        after.push_back(entries_[i].id);
    if (after != before) followSelection();
    update();
}

void CommandPicker::queryChanged() {
    // Reset before rebuild(), which may itself follow the selection. The call after it is still
    // needed: if the new query shows the same rows, rebuild() does not scroll or preview, though
    // the selection may have jumped from row 4 to row 0.
    selection_ = 0;
    rebuild();
    followSelection();
}

// Stacks the shown entries from the top, with headings while the search is empty. A first row with
// a heading is 20 + 30 = 50 high, so the next starts at 52 after the gap of 2; if that one has no
// heading, the content is 82 high.
void CommandPicker::layoutLines() {
    lines_.clear();
    const bool headings = search_->text().isEmpty();
    double y = 0;
    for (std::size_t i = 0; i < shownIndex_.size(); ++i) {
        const PaletteEntry& e = entries_[shownIndex_[i]];
        std::optional<QString> heading;
        if (headings)
            if (auto h = paletteSectionTitle(e, i, i ? &entries_[shownIndex_[i - 1]] : nullptr,
                                             themeMode_))
                heading = qs(*h);
        const double height = (heading ? kPaletteHeadingHeight : 0) + kPaletteRowHeight;
        lines_.push_back({heading, int(i), y, height});
        y += height + kPaletteRowSpacing;
    }
    // Takes off the gap after the last row; with no rows y is 0, and the maximum keeps the height
    // from becoming -2.
    contentHeight_ = std::max(0.0, y - kPaletteRowSpacing);
    if (!noThemes_.isEmpty()) contentHeight_ = kNoThemesHeight;
    // Must come after contentHeight_ is settled, since listHeight() depends on it. A list that got
    // shorter pulls the scroll back into range.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentHeight_ - listHeight()));
}

void CommandPicker::moveSelection(int step) {
    selection_ = movePaletteSelection(selection_, step, int(shownIndex_.size()));
    followSelection();
}

// Puts the selected row in the middle of the list as far as the ends allow. A heading above the
// row is not counted: the middle is measured from the line's bottom. With a list 420 high and
// content of 1000, a row at top 500 and 30 high has its middle at 515, so the scroll becomes 305.
// A selection outside the rows leaves the scroll alone.
void CommandPicker::followSelection() {
    if (selection_ >= 0 && std::size_t(selection_) < lines_.size()) {
        const Line& l = lines_[std::size_t(selection_)];
        const double rowMiddle = l.top + l.height - kPaletteRowHeight / 2;
        scroll_ = std::clamp(rowMiddle - listHeight() / 2, 0.0,
                             std::max(0.0, contentHeight_ - listHeight()));
    }
    previewSelection();
    update();
}

// Does nothing outside theme mode or when no row is selected, for instance when the query matches
// no theme. Setting previewed_ is what lets finish() know there is a preview to withdraw.
void CommandPicker::previewSelection() {
    if (!themeMode_ || selection_ < 0 || std::size_t(selection_) >= shownIndex_.size()) return;
    previewed_ = true;
    ws_.previewTheme(paletteThemeName(entries_[shownIndex_[std::size_t(selection_)]].id));
}

// The list and the mode are set before the field is cleared, because clearing may run
// queryChanged(), which already builds the theme entries. A field that was empty emits no change,
// hence the explicit rebuild().
void CommandPicker::enterThemeMode() {
    themeList_ = ws_.themes();
    themeMode_ = true;
    noThemes_ = themeList_.empty() ? qs(ws_.noThemesText()) : QString();
    search_->clear();
    rebuild();
    // Selects the theme in use, or the first row if none matches. The place in themeList_ is taken
    // as the row number, which relies on the empty query showing the themes in list order.
    QTimer::singleShot(0, this, [this] {
        selection_ = 0;
        for (std::size_t i = 0; i < themeList_.size(); ++i)
            if (ws_.themeName() == themeList_[i].name) {
                selection_ = int(i);
                break;
            }
        followSelection();
    });
    update();
}

void CommandPicker::run(int index) {
    if (index < 0 || std::size_t(index) >= shownIndex_.size()) return;
    // Copied, not referenced, so that the action does not depend on entries_ after the palette is
    // told to close.
    const PaletteEntry entry = entries_[shownIndex_[std::size_t(index)]];
    if (!themeMode_ && entry.id == kChangeThemeID) {
        enterThemeMode();
        return;
    }
    ws_.setPaletteOpen(false);
    if (entry.action) entry.action();
}

void CommandPicker::close() {
    ws_.setPaletteOpen(false);
}

// The panel starts at 16% of the height, kept between 50 and 120: a height of 620 gives 99.2, one
// of 300 gives 50.
double CommandPicker::topOffset() const {
    return std::clamp(height() * 0.16, 50.0, 120.0);
}

// Takes the content's height up to a limit that depends on the window. At a height of 620, 620 -
// 99.2 - 80 = 440.8 is cut to 420, so content of 82 gets 82 and content of 1000 gets 420.
double CommandPicker::listHeight() const {
    const double most = std::clamp(height() - topOffset() - 80, 120.0, 420.0);
    return std::min(most, contentHeight_);
}

// Also guards updates_, which may be null: painting and mouse presses use it after this has
// returned true.
bool CommandPicker::bannerShown() const {
    return updates_ && updates_->availableUpdate().has_value();
}

// The height follows the content. A list of 420 without the banner gives 16 + 34 + 6 + 420 = 476,
// and the banner with its gap adds 38.
QRectF CommandPicker::panelRect() const {
    const double h = kPalettePadding * 2 + kPaletteSearchHeight + kPaletteSpacing + listHeight() +
                     (bannerShown() ? kPaletteSpacing + kBannerHeight : 0);
    return QRectF((width() - kPanelWidth) / 2, topOffset(), kPanelWidth, h);
}

QRectF CommandPicker::listRect() const {
    const QRectF panel = panelRect();
    return QRectF(panel.left() + kPalettePadding,
                  panel.top() + kPalettePadding + kPaletteSearchHeight + kPaletteSpacing,
                  kPanelWidth - 2 * kPalettePadding, listHeight());
}

// Gives the row without its heading, so a press on a heading runs nothing. An index out of range
// or a row scrolled out of the list gives an empty rectangle.
QRectF CommandPicker::rowRect(int index) const {
    if (index < 0 || std::size_t(index) >= lines_.size()) return {};
    const Line& l = lines_[std::size_t(index)];
    const QRectF list = listRect();
    const QRectF row(list.left(), list.top() + l.top - scroll_ + l.height - kPaletteRowHeight,
                     list.width(), kPaletteRowHeight);
    return row.intersects(list) ? row : QRectF();
}

// Lays out the lines and places the search field; the event is not used, so paintEvent() can pass
// null. The offset of 60 leaves room for the "Theme" tag, which ends 62 from the row's left while
// the field starts at 70. The 34 kept free on the right holds the clear button.
void CommandPicker::resizeEvent(QResizeEvent*) {
    layoutLines();
    const QRectF panel = panelRect();
    const double fieldLeft = panel.left() + kPalettePadding + 10 + (themeMode_ ? 60 : 24);
    search_->setGeometry(QRect(int(fieldLeft), int(panel.top() + kPalettePadding + 5),
                               int(panel.right() - kPalettePadding - 34 - fieldLeft),
                               int(kPaletteSearchHeight - 10)));
}

QRegion CommandPicker::panelInterior(Outline outline) const {
    // A translucent panel lets what is behind it show through, so no area is reported as covered.
    if (PickerStyle::of(ws_).paneTint.alpha() < 255) return {};
    return roundedInterior(panelRect(), kPanelRadius, outline);
}

// Only what lies in the region is drawn: the window's background easing
// under the palette repaints the dimmed strips between the panes, not the
// panel and its rows.
void CommandPicker::paintEvent(QPaintEvent* event) {
    // The panel's height and the field's place also change with the rows, the mode and the banner,
    // none of which resizes the widget, so the geometry is brought up to date before each paint.
    resizeEvent(nullptr);
    const PickerStyle style = PickerStyle::of(ws_);
    setStyleSheetIfChanged(search_, style.fieldSheet());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRegion& region = event->region();
    // A step of the background's ease repaints strips of many small
    // rectangles round the cards: filled in short bands, none of them goes
    // through Qt's thread pool.
    fillRegion(p, region, QColor::fromRgbF(0, 0, 0, 0.2f));

    const QRectF panel = panelRect();
    // Describes the drawing to the cache: the panel grown by the blur on each side and by a
    // further 8 below for the drop, in whole units, with the scale. Whatever the drawing code
    // reads from outside must be part of this description, or a change to it would not show; the
    // panel's look adds the fill and stroke for that reason.
    const ShadowLook look{
        panel.adjusted(-kShadowBlur, -kShadowBlur, kShadowBlur, kShadowBlur + kShadowDrop)
            .toAlignedRect(),
        devicePixelRatioF(), panel};
    const QRegion panelRegion = region & look.bounds;
    // Outside the panel and its shadow the dimming is all there is to paint.
    if (panelRegion.isEmpty()) return;
    const QImage& shadow =
        shadowDrawing_.image(look, look.bounds.size(), look.scale, [&look](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing);
            q.translate(-look.bounds.topLeft());
            paintCardShadow(q, look.panel, kPanelRadius, 0.3, kShadowBlur, kShadowDrop);
        });
    const PanelLook panelLook{look, style.paneTint, style.stroke};
    const QImage& drawn = panelDrawing_.image(
        panelLook, look.bounds.size(), look.scale, [&shadow, &panelLook](QPainter& q) {
            q.drawImage(QPointF(0, 0), shadow);
            q.setRenderHint(QPainter::Antialiasing);
            // The image starts at the top left of the bounds, while the panel is given in the
            // widget's coordinates.
            q.translate(-panelLook.shadow.bounds.topLeft());
            QPainterPath shape;
            shape.addRoundedRect(panelLook.shadow.panel, kPanelRadius, kPanelRadius);
            q.fillPath(shape, panelLook.fill);
            q.setPen(QPen(panelLook.stroke, 1));
            q.drawPath(shape);
        });
    p.save();
    p.translate(look.bounds.topLeft());
    copyRegion(p, panelRegion.translated(-look.bounds.topLeft()), drawn);
    p.restore();
    // Shadow alone was touched, so the search row, the list and the banner need no drawing.
    if (!region.intersects(panel.toAlignedRect())) return;

    // The search row.
    const QRectF row(panel.left() + kPalettePadding, panel.top() + kPalettePadding,
                     kPanelWidth - 2 * kPalettePadding, kPaletteSearchHeight);
    paintThinMaterial(p, row, 9, style);
    QPainterPath rowShape;
    rowShape.addRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    p.setPen(QPen(style.stroke, 1));
    p.drawPath(rowShape);
    if (themeMode_) {
        const QRectF tag(row.left() + 10, row.center().y() - 11, 52, 22);
        QPainterPath tagShape;
        tagShape.addRoundedRect(tag, 6, 6);
        p.fillPath(tagShape, withAlpha(style.ink, 0.1));
        p.setFont(pickerFont(12, QFont::DemiBold));
        p.setPen(style.ink);
        p.drawText(tag, Qt::AlignCenter, QStringLiteral("Theme"));
    } else {
        p.setFont(pickerFont(13));
        p.setPen(style.secondary);
        p.drawText(QRectF(row.left() + 10, row.top(), 18, row.height()), Qt::AlignCenter,
                   pickerSymbol("magnifyingglass"));
    }
    if (search_->text().isEmpty()) {
        p.setFont(pickerFont(13));
        p.setPen(style.secondary);
        p.drawText(QRectF(search_->geometry()).adjusted(2, 0, 0, 0),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   themeMode_ ? QStringLiteral("Select Theme\u2026")
                              : QStringLiteral("Search commands\u2026"));
    } else {
        p.setFont(pickerFont(13));
        p.setPen(style.secondary);
        p.drawText(clearRect(), Qt::AlignCenter, pickerSymbol("xmark.circle.fill"));
    }

    // The list.
    const QRectF list = listRect();
    p.save();
    // Rows partly scrolled out are cut off here and do not run into the search row or the banner.
    p.setClipRect(list);
    for (const Line& l : lines_) {
        const double top = list.top() + l.top - scroll_;
        if (top + l.height < list.top() || top > list.bottom()) continue;
        if (!region.intersects(QRectF(list.left(), top, list.width(), l.height).toAlignedRect()))
            continue;
        double y = top;
        if (l.heading) {
            p.setFont(pickerFont(11, QFont::DemiBold));
            p.setPen(style.secondary);
            p.drawText(
                QRectF(list.left() + 10, y + 6, list.width() - 10, kPaletteHeadingHeight - 6),
                Qt::AlignLeft | Qt::AlignVCenter, *l.heading);
            y += kPaletteHeadingHeight;
        }
        const PaletteEntry& e = entries_[shownIndex_[std::size_t(l.entry)]];
        const bool selected = l.entry == selection_;
        const QRectF r(list.left(), y, list.width(), kPaletteRowHeight);
        if (selected) {
            QPainterPath bg;
            bg.addRoundedRect(r, 8, 8);
            p.fillPath(bg, style.accent);
        }
        const QColor text = selected ? style.onAccent : style.ink;
        // The free right edge, moving left as the shortcut and then the detail are placed; the
        // title gets what remains. From the row's left, in a row 404 wide, it starts at 394. A
        // shortcut 30 wide moves it to 355 and a detail of the full 110 to 236, which leaves the
        // title 222.
        double right = r.right() - 10;
        p.setFont(pickerFont(11));
        const QFontMetricsF small(p.font());
        // The detail and the shortcut are small: each takes its ink as its
        // glyphs show it, the chevron as a symbol.
        const auto soft = [&](const QString& said) {
            const GlyphsShown shown = glyphsShown(
                said, p.font(), devicePixelRatioF(),
                std::any_of(said.begin(), said.end(), [](QChar c) { return c.isLetterOrNumber(); })
                    ? Theme::kLeastShownContrast
                    : Theme::kLeastSymbolContrast);
            return selected ? style.onAccentSoft(0.65, shown) : style.secondaryShowing(shown);
        };
        if (e.shortcut) {
            const QString s = qs(*e.shortcut);
            const double w = small.horizontalAdvance(s);
            p.setPen(soft(s));
            p.drawText(QRectF(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                       s);
            right -= w + 9;
        }
        if (e.detail) {
            const QString d = small.elidedText(qs(*e.detail), Qt::ElideRight, 110);
            const double w = small.horizontalAdvance(d);
            p.setPen(soft(d));
            p.drawText(QRectF(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                       d);
            right -= w + 9;
        }
        p.setFont(pickerFont(13));
        p.setPen(text);
        const QFontMetricsF big(p.font());
        p.drawText(QRectF(r.left() + 10, r.top(), right - 4 - r.left() - 10, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   big.elidedText(qs(e.title), Qt::ElideRight, right - 4 - r.left() - 10));
    }
    if (!noThemes_.isEmpty()) {
        p.setFont(pickerFont(12));
        p.setPen(style.secondary);
        p.drawText(list.adjusted(10, 6, -10, -6), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                   noThemes_);
    }
    p.restore();

    if (bannerShown()) {
        const QRectF banner(list.left(), list.bottom() + kPaletteSpacing, list.width(),
                            kBannerHeight);
        double text = 10;
        if (const QIcon star = orvaneStar(); !star.isNull()) {
            star.paint(&p, QRectF(banner.left() + 10, banner.center().y() - 7 + 1, 14, 14).toRect());
            text += 14 + 7;
        }
        p.setFont(pickerFont(12));
        p.setPen(style.secondary);
        p.drawText(banner.adjusted(text, 2, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Orvane %1 is available").arg(qs(*updates_->availableUpdate())));
        // mousePressEvent() works out the button's place for itself, so moving it here means
        // moving it there too.
        const QRectF button(banner.right() - 10 - 64, banner.center().y() - 9, 64, 20);
        QPainterPath capsule;
        capsule.addRoundedRect(button, 10, 10);
        p.fillPath(capsule, style.accent);
        p.setFont(pickerFont(11, QFont::DemiBold));
        p.setPen(style.onAccent);
        p.drawText(button, Qt::AlignCenter, QStringLiteral("Update"));
    }
}

// Empty while there is no text, and an empty rectangle contains no point, so the press and the
// tooltip are off whenever the symbol is not drawn.
QRectF CommandPicker::clearRect() const {
    if (search_->text().isEmpty()) return {};
    const QRectF panel = panelRect();
    const QRectF row(panel.left() + kPalettePadding, panel.top() + kPalettePadding,
                     kPanelWidth - 2 * kPalettePadding, kPaletteSearchHeight);
    return QRectF(row.right() - 30, row.top(), 24, row.height());
}

bool CommandPicker::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    showPaintedTooltip(this, static_cast<QHelpEvent*>(event),
                       {{clearRect(), QStringLiteral("Clear search")}});
    return true;
}

// Tests from the outside in: a press beside the panel closes it, then come the clear button, the
// rows and the banner. A press on a gap or a heading does nothing.
void CommandPicker::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const QRectF panel = panelRect();
    if (!panel.contains(at)) {
        close();
        return;
    }
    if (clearRect().contains(at)) {
        search_->clear();
        selection_ = 0;
        return;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (rowRect(int(i)).contains(at)) {
            run(int(i));
            // Returns at once, because run() may have replaced lines_ by entering theme mode or
            // closed the palette.
            return;
        }
    if (bannerShown()) {
        const QRectF list = listRect();
        const QRectF banner(list.left(), list.bottom() + kPaletteSpacing, list.width(),
                            kBannerHeight);
        if (QRectF(banner.right() - 74, banner.center().y() - 10, 64, 20).contains(at)) {
            // Taken into a local first, so that nothing of the picker is read after close().
            UpdateController* updates = updates_;
            close();
            updates->checkForUpdates();
        }
    }
}

void CommandPicker::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units, which scrolls by 30, the height of a row without its gap.
    // The selection stays where it is and may scroll out of view.
    scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 4.0, 0.0,
                         std::max(0.0, contentHeight_ - listHeight()));
    update();
}

// Returning true keeps the key from the search field, so Up and Down move the selection and not
// the cursor; other keys go on to the field as typing.
bool CommandPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != search_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Down:
            moveSelection(1);
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return with Ctrl or Alt is not taken as a choice and passes on to the field.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            // With no rows shown this does nothing, as run() checks the index.
            run(selection_);
            return true;
        default:
            return false;
    }
}

}  // namespace app
