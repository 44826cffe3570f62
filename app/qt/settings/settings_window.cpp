/*
 * Draws the window's frame around one page at a time and decides which page that is. Clicks in the
 * sidebar go through select(), which stores the choice, and then showPane(), which replaces the
 * page; when the window is shown or activated, event() compares the stored choice with pane_ and
 * follows it. Changes of the workspace arrive at refresh(), which recolours the window through
 * restyle() before the page reads its values again. The sidebar's rows are found by casting the
 * pane to an int, so the order of settingsPanes() has to match the enum's values.
 */
#include "app/qt/settings/settings_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <map>

#include "app/core/settings/settings_scheme.h"
#include "app/core/config/theme.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/glyph_strength.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// The sidebar's symbols as characters of the desktop's fonts.
QString settingsPaneGlyph(std::string_view symbol) {
    // Built once, at the first call. A symbol that is not in the table gives an empty string, so
    // its row keeps the empty slot and its title stays aligned with the others.
    static const std::map<std::string_view, const char*> glyphs{
        {"gearshape", "\u2699"},
        {"server.rack", "\u2263"},
        {"macwindow", "\u2750"},
        {"paintpalette", "\u25D0"},
        {"terminal", "\u276F"},
        {"command", "\u2328"},
        {"puzzlepiece.extension", "\u2756"},
        {"bell.badge", "\u2709"},
        {"globe", "\u2295"},
    };
    auto it = glyphs.find(symbol);
    return it == glyphs.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace

// One rounded highlight behind the whole selected row, icon included, in
// the theme's accent. Each row's symbol is a glyph drawn in the row's own
// ink, as strong as a glyph of its thin strokes needs to be made out.
class SidebarRowDelegate : public QStyledItemDelegate {
  public:
    static constexpr int kGlyphSlot = 16, kGlyphGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;
    // The designs of the glyphs' inks, on the sidebar and on the accent.
    void setInks(const QColor& soft, const Rgba& sidebar, const QColor& onAccent, const Rgba& accent) {
        // Each ink is kept with the surface it lies on, because paint() works out the ink's final
        // strength against that surface.
        soft_ = soft;
        sidebar_ = sidebar;
        onAccent_ = onAccent;
        accent_ = accent;
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option is const and shared with the view, so the changes below are made on a copy.
        QStyleOptionViewItem row(option);
        const bool selected = row.state & QStyle::State_Selected;
        if (selected) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(row.palette.color(QPalette::Highlight));
            p->drawRoundedRect(QRectF(row.rect).adjusted(6, 1, -6, -1), 6, 6);
            p->restore();
            // With the flag left on, the base class would paint its own selection over the rounded
            // one. Without it the base class takes the Text colour, so that role gets the colour
            // meant for highlighted text.
            row.state &= ~QStyle::State_Selected;
            row.palette.setColor(QPalette::Text, row.palette.color(QPalette::HighlightedText));
        }
        row.state &= ~QStyle::State_HasFocus;
        row.rect.adjust(10, 0, 0, 0);
        const QString glyph = index.data(kGlyphRole).toString();
        QFont font = row.font;
        font.setPixelSize(13);
        // The strokes' thickness depends on the screen's scale; a painter without a device counts
        // as scale 1.
        const qreal scale = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const GlyphsShown shown = glyphsShown(glyph, font, scale, Theme::kLeastSymbolContrast);
        p->save();
        p->setFont(font);
        p->setPen(selected ? inkOn(onAccent_, {accent_}, shown) : inkOn(soft_, {sidebar_}, shown));
        p->drawText(QRect(row.rect.left() + 2, row.rect.top(), kGlyphSlot, row.rect.height()), Qt::AlignCenter,
                    glyph);
        p->restore();
        // Together with the 10 above, the title's rectangle starts 10 + 2 + 16 + 8 = 36 pixels
        // into the row, clear of the glyph.
        row.rect.adjust(2 + kGlyphSlot + kGlyphGap, 0, 0, 0);
        QStyledItemDelegate::paint(p, row, index);
    }

    static constexpr int kGlyphRole = Qt::UserRole + 1;

  private:
    QColor soft_, onAccent_;
    Rgba sidebar_, accent_;
};

namespace {

// Moves each channel from base towards over by the given share: 0 gives base, 1 gives over, and
// 0.06 from black to white gives 0.06 in each channel. Alpha is not carried over, so the result is
// opaque.
QColor mixedColour(const QColor& base, const QColor& over, double amount) {
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsContext context, QWidget* parent)
    : QWidget(parent, Qt::Window),
      context_(std::move(context)),
      pane_(storedSettingsPane(context_.defaults)) {
    setObjectName(QStringLiteral("settings"));
    setFixedSize(800, 580);
    // One style whatever the desktop's, so the theme's palette reaches every control.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // setStyle() does not take ownership, so the window becomes the style's parent and deletes
        // it.
        fusion->setParent(this);
        setStyle(fusion);
    }
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar_->setFixedWidth(200);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setAutoFillBackground(true);
    sidebar_->setSpacing(1);
    // The view does not own its delegate either; as a child of the sidebar it goes when the
    // sidebar goes.
    rows_ = new SidebarRowDelegate(sidebar_);
    sidebar_->setItemDelegate(rows_);
    // Rows follow the order of settingsPanes(), and showPane() selects a row by the pane's number.
    // The signals are connected only after this loop, so filling the list selects no page.
    for (const SettingsPaneInfo& info : settingsPanes()) {
        auto* item = new QListWidgetItem(
            QString::fromUtf8(info.title.data(), int(info.title.size())), sidebar_);
        item->setData(SidebarRowDelegate::kGlyphRole, settingsPaneGlyph(info.symbol));
        item->setData(Qt::UserRole, static_cast<int>(info.pane));
        item->setSizeHint(QSize(190, 30));
    }
    split->addWidget(sidebar_);

    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("settingsDetail"));
    detail_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    heading_ = new QLabel(detail_);
    heading_->setObjectName(QStringLiteral("settingsHeading"));
    heading_->setContentsMargins(20, 14, 20, 4);
    QFont font = heading_->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    heading_->setFont(font);
    column->addWidget(heading_);
    split->addWidget(detail_, 1);

    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // No selection (a click into empty space) keeps the page shown.
        if (row < 0 || row >= static_cast<int>(settingsPanes().size())) {
            // Without the blocker, putting the row back would call this same handler again.
            const QSignalBlocker quiet(sidebar_);
            sidebar_->setCurrentRow(static_cast<int>(pane_));
            return;
        }
        select(settingsPanes()[static_cast<std::size_t>(row)].pane);
    });
    // A selection can be cleared while the current row stays the same, which currentRowChanged
    // does not report; this second handler puts the highlight back.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        if (sidebar_->selectedItems().isEmpty()) {
            const QSignalBlocker quiet(sidebar_);
            sidebar_->setCurrentRow(static_cast<int>(pane_));
        }
    });

    // Closed as Linux settings windows are. An open drop-down list closes
    // first: see eventFilter.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QShortcut(keys, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
    // An open drop-down list is a window of its own, so its key events do not pass through this
    // one. A filter on the application sees them too.
    qApp->installEventFilter(this);

    Workspace& ws = context_.ws;
    for (auto signal :
         {&Workspace::configChanged, &Workspace::windowSettingsChanged,
          &Workspace::backgroundImageChanged, &Workspace::backgroundImageEnabledChanged})
        connect(&ws, signal, this, &SettingsWindow::refresh);
    // Needs the sidebar, the heading and the detail column, so it comes after all of them are
    // built.
    showPane(pane_);
    restyle();
}

// Stores the page even when it is already shown. Were the choice not stored, the next activation
// would find the old value in the defaults and event() would switch back to it. A null page_ means
// that the page object is gone, so it is made again.
void SettingsWindow::select(SettingsPane pane) {
    storeSettingsPane(context_.defaults, pane);
    if (pane != pane_ || !page_) showPane(pane);
}

void SettingsWindow::showPane(SettingsPane pane) {
    pane_ = pane;
    {
        // The row is only brought into line here; its signal would lead back into select() while
        // the page is being replaced.
        const QSignalBlocker quiet(sidebar_);
        sidebar_->setCurrentRow(static_cast<int>(pane));
    }
    const SettingsPaneInfo& info = settingsPaneInfo(pane);
    const QString title = QString::fromUtf8(info.title.data(), int(info.title.size()));
    setWindowTitle(title);
    heading_->setText(title);
    // The old page is hidden at once, so it takes no room in the layout beside the new one. Its
    // deletion waits for the event loop, because the call may come from a signal or event that is
    // still being handled.
    if (page_) {
        page_->hide();
        page_->deleteLater();
    }
    page_ = makeSettingsPage(pane, context_, detail_);
    page_->setObjectName(QString::fromUtf8(info.rawValue.data(), int(info.rawValue.size())));
    detail_->layout()->addWidget(page_);
    // Filled before it is shown, so no empty controls appear first.
    page_->refresh();
    page_->show();
}

void SettingsWindow::refresh() {
    restyle();
    if (page_) page_->refresh();
}

void SettingsWindow::restyle() {
    const ThemeState& theme = Theme::state();
    std::optional<bool> appearance;
    // Stays empty while the appearance follows the system, which leaves the choice to the imported
    // background or the desktop.
    if (context_.ws.appearance() != AppearanceMode::system)
        appearance = context_.ws.appearance() == AppearanceMode::dark;
    const std::optional<std::uint32_t> importedBackground =
        theme.imported ? theme.imported->background : std::optional<std::uint32_t>();
    // If neither the imported background nor a set appearance settles it, the desktop decides: a
    // window colour with a lightness below 0.5 means dark. The application's palette is read
    // because the window's own was set by an earlier call.
    dark_ = settingsSchemeDark(importedBackground, appearance)
                .value_or(QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5);

    const QColor background = qcolor(Theme::background(theme, dark_));
    const QColor ink = qcolor(Theme::ink(theme, dark_));
    const QColor soft = qcolor(Theme::inkSoft(theme, dark_));
    const QColor accent = qcolor(Theme::accent(theme));
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    // The control shades are steps from the background towards the ink, so they come out lighter
    // on a dark theme and darker on a light one. Base at 0.06 stays closest to the background and
    // Dark at 0.45 stands out the most.
    palette.setColor(QPalette::Base, mixedColour(background, ink, 0.06));
    palette.setColor(QPalette::AlternateBase, mixedColour(background, ink, 0.09));
    palette.setColor(QPalette::Button, mixedColour(background, ink, 0.12));
    palette.setColor(QPalette::Light, mixedColour(background, ink, 0.2));
    palette.setColor(QPalette::Midlight, mixedColour(background, ink, 0.15));
    palette.setColor(QPalette::Mid, mixedColour(background, ink, 0.3));
    palette.setColor(QPalette::Dark, mixedColour(background, ink, 0.45));
    palette.setColor(QPalette::Shadow, mixedColour(background, QColor(Qt::black), 0.5));
    palette.setColor(QPalette::PlaceholderText, soft);
    palette.setColor(QPalette::ToolTipBase, background);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::Highlight, accent);
    // White reads 2.9:1 on the default accent.
    palette.setColor(QPalette::HighlightedText, inkOn(qcolor(Theme::onAccent(theme)), {rgbaOf(accent)}));
    palette.setColor(QPalette::Link, accent);
    // Setting a role without a group sets it for every group, so the disabled colours have to come
    // after the general ones.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, soft);
    palette.setColor(QPalette::Disabled, QPalette::Text, soft);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, soft);
    setPalette(palette);
    // The sidebar lies on the window's background at 0.85, a shade apart.
    QPalette side = palette;
    side.setColor(QPalette::Base,
                  mixedColour(background, dark_ ? QColor(Qt::black) : QColor(Qt::white), 0.15));
    // The list's viewport is filled with Base and the frame around it with Window; equal colours
    // leave no visible edge.
    side.setColor(QPalette::Window, side.color(QPalette::Base));
    sidebar_->setPalette(side);
    // The delegate gets the very colours just set, since it measures the glyphs' contrast against
    // them.
    rows_->setInks(soft, rgbaOf(side.color(QPalette::Base)), qcolor(Theme::onAccent(theme)), rgbaOf(accent));
    update();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // A drop-down list closes itself on the shortcut check of Escape without
    // claiming the key, and the window's Escape shortcut then closed the
    // window too (what the display sends without a window manager). Claimed
    // here for the list, the key closes the list alone.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The list's parent is tested and not the list itself, because isAncestorOf() does not
        // look past a window and a popup is one. Lists that belong to other windows are left
        // alone. An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press,
        // so no shortcut fires.
        const QWidget* popup = QApplication::activePopupWidget();
        if (popup && popup->parentWidget() && isAncestorOf(popup->parentWidget())) event->accept();
    }
    return QWidget::eventFilter(watched, event);
}

bool SettingsWindow::event(QEvent* event) {
    // Another part of the app may have stored a page before bringing the
    // window up.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
        // Only a different page is made anew, so switching away and back keeps the state of the
        // page shown. The value is already stored, hence showPane() and not select().
        const SettingsPane stored = storedSettingsPane(context_.defaults);
        if (stored != pane_) showPane(stored);
    }
    return QWidget::event(event);
}

}  // namespace app
