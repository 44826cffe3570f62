#include "app/qt/shell/shortcut_text.h"
#include "app/qt/panes/pane_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/core/shell/keyboard_commands.h"
#include "app/core/panes/header_fit.h"
#include "app/core/panes/pane_drag.h"
#include "app/core/agents/status_glyphs.h"
#include "app/core/config/theme.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_resize_grip.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/elided_label.h"
#include "app/qt/widgets/no_key_focus.h"
#include "app/qt/finding/picker_style.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/widgets/whole_device_pixels.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

constexpr int kHeaderHeight = 38;
constexpr int kFocusChangeMs = 200;

double between(double unfocused, double focused, double level) { return unfocused + (focused - unfocused) * level; }

QColor between(const QColor& unfocused, const QColor& focused, double level) {
    return QColor::fromRgbF(float(between(unfocused.redF(), focused.redF(), level)),
                            float(between(unfocused.greenF(), focused.greenF(), level)),
                            float(between(unfocused.blueF(), focused.blueF(), level)),
                            float(between(unfocused.alphaF(), focused.alphaF(), level)));
}

QString withShortcut(const char* help, CommandAction action) {
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(help),
                                         shortcutText(action));
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The pane's title and the directory beside it, as wide as the header gives
// them: the directory is cut first (at its head), then the title (at its
// end).
class PaneHeaderTexts : public QWidget {
  public:
    static constexpr int kGap = 7;

    explicit PaneHeaderTexts(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        title = new ElidedLabel(Qt::ElideRight, this);
        title->setObjectName("title");
        subtitle = new ElidedLabel(Qt::ElideLeft, this);
        subtitle->setObjectName("subtitle");
    }

    ElidedLabel* title;
    ElidedLabel* subtitle;

    // The header lays itself out for the new texts at once: their labels
    // alone would tell only this widget, a turn of the event loop later.
    void setTexts(const QString& titleText, const QString& subtitleText) {
        if (titleText == title->fullText() && subtitleText == subtitle->fullText()) return;
        title->setFullText(titleText);
        title->setToolTip(plainTooltip(titleText));
        subtitle->setFullText(subtitleText);
        subtitle->setToolTip(plainTooltip(subtitleText));
        titleLeast_ = leastWidth(*title, false);
        subtitleLeast_ = leastWidth(*subtitle, true);
        updateGeometry();
        place();
    }

    QSize sizeHint() const override {
        const int gap = subtitle->fullText().isEmpty() ? 0 : kGap + subtitle->fullWidth();
        return QSize(title->fullWidth() + gap, std::max(title->sizeHint().height(), subtitle->sizeHint().height()));
    }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

    // The least each text is cut to where its header has little room: its
    // first (for the directory, last) letter and an ellipsis, or the whole
    // of a one-letter text.
    int titleLeast() const { return titleLeast_; }
    int subtitleLeast() const { return subtitleLeast_; }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // A text or font of either label changed.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

  private:
    // `atHead`: the label is cut at its head, keeping its last letter.
    static int leastWidth(const ElidedLabel& label, bool atHead) {
        const QString& text = label.fullText();
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
        int letter = -1;
        if (atHead) {
            letters.toEnd();
            const int start = letters.toPreviousBoundary();
            if (start > 0) letter = int(text.size()) - start;
        } else {
            const int end = letters.toNextBoundary();
            if (end > 0 && end < text.size()) letter = end;
        }
        if (letter < 0) return label.fullWidth();
        const QString least = atHead ? QChar(0x2026) + text.right(letter) : text.left(letter) + QChar(0x2026);
        // The width at which the label draws them: its cut measures in
        // whole pixels, a little wider than the letters' own advance.
        int width = int(std::floor(QFontMetricsF(label.font()).horizontalAdvance(least)));
        while (width < label.fullWidth() && label.shownText(width).size() < least.size())
            ++width;
        return width;
    }

    void place() {
        const int w = width();
        const int titleWidth = std::min(title->fullWidth(), w);
        const auto centred = [this](ElidedLabel* label, int x, int width) {
            const int h = label->sizeHint().height();
            label->setGeometry(x, (height() - h) / 2, std::max(0, width), h);
        };
        centred(title, 0, titleWidth);
        const int at = titleWidth + kGap;
        centred(subtitle, at, std::min(subtitle->fullWidth(), w - at));
    }

    int titleLeast_ = 0;
    int subtitleLeast_ = 0;
};

std::set<std::string>& PaneView::seen() {
    static std::set<std::string> ids;
    return ids;
}

PaneView::PaneView(Workspace& ws, const PaneTerminalHosting& hosting, std::string id, PaneRole role, QWidget* parent)
    : QWidget(parent), ws_(ws), hosting_(hosting), id_(std::move(id)), role_(role) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    header_ = new QWidget(this);
    header_->setObjectName("paneHeader");
    header_->installEventFilter(this);
    tile_ = new QWidget(header_);
    tile_->setFixedSize(13, 13);
    tile_->installEventFilter(this);
    auto* texts = new PaneHeaderTexts(header_);
    texts_ = texts;
    title_ = texts->title;
    QFont titleFont = title_->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    // Cut at its head, where a directory is least telling, and only when
    // the header has not the room for it.
    subtitle_ = texts->subtitle;
    QFont subFont = subtitle_->font();
    subFont.setPixelSize(13);
    subtitle_->setFont(subFont);
    icons_ = new QWidget(header_);
    ended_ = new QLabel(header_);
    ended_->setTextFormat(Qt::PlainText);
    QFont endedFont = ended_->font();
    endedFont.setPixelSize(10);
    endedFont.setWeight(QFont::Medium);
    ended_->setFont(endedFont);
    // Shown on the focused pane only; hidden, its room is the texts'.
    buttonBox_ = new QWidget(header_);
    // A click on the header or its buttons leaves the keys with the pane's
    // terminal.
    takeNoKeyFocus(*header_);

    terminal_ = hosting_.make(id_, this);
    // A floating or peeked pane's fill shows what lies under the pane (the
    // panes below, the side panel): its terminal is faded over them as Qt
    // paints them.
    if (auto* container = qobject_cast<TerminalContainer*>(terminal_))
        container->setUnderlay([this](const QWidget& view) -> const QImage* {
            if (role_ != PaneRole::tiled && role_ != PaneRole::zoomed) return nullptr;
            return underlay_.under(view, *this, cardImage(cardLook()));
        });
    // Over the terminal; shown while the pane floats, as its role changes
    // (a pane floated while shown has long been shown itself).
    grip_ = new PaneResizeGrip(
        [this](QPointF translation, bool ended) {
            if (resize) resize(translation, ended);
        },
        this);
    grip_->setVisible(role_ == PaneRole::floating);
    rebuildButtons();
    refresh();
}

void PaneView::setRole(PaneRole role) {
    if (role_ == role) return;
    role_ = role;
    grip_->setVisible(role_ == PaneRole::floating);
    rebuildButtons();
    refresh();
    underlayChanged();
}

void PaneView::underlayChanged() {
    placeChildren();
    if (auto* container = qobject_cast<TerminalContainer*>(terminal_)) container->followUnderlay();
}

bool PaneView::focused() const {
    if (role_ == PaneRole::peek) return ws_.peekFocused();
    if (ws_.peekFocused() && ws_.peek()) return false;
    return ws_.tab().focus == id_;
}

double PaneView::margin() const { return ws_.style().paneGap / 2; }

QRectF PaneView::card() const {
    const double m = margin();
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

bool PaneView::onBackdrop() const {
    return (role_ == PaneRole::tiled || role_ == PaneRole::zoomed) && !graphicsEffect();
}

QRegion PaneView::cardInterior(Outline outline) const {
    const QRectF c = card();
    const double radius = ws_.style().paneCornerRadius;
    if (interior_.card != c || interior_.radius != radius) interior_ = {c, radius};
    // On the backdrop the pane covers only the inside the pixels of its
    // edge are painted round.
    if (onBackdrop()) outline = Outline::exact;
    QRegion& known = outline == Outline::exact ? interior_.exact : interior_.rough;
    if (known.isEmpty()) known = roundedInterior(c, radius, outline);
    return known;
}

const QImage* PaneView::cardOnBackdrop() {
    return onBackdrop() ? &cardImage(cardLook()) : nullptr;
}

void PaneView::repaintCard() {
    if (onBackdrop() && parentWidget())
        parentWidget()->update(geometry());
    else
        update();
    underlayRedrawn();
}

void PaneView::underlayRedrawn() {
    if (auto* container = qobject_cast<TerminalContainer*>(terminal_)) container->followUnderlay();
}

void PaneView::rebuildButtons() {
    for (SymbolButton* b : buttons_) {
        b->hide();
        b->deleteLater();
    }
    buttons_.clear();
    const bool floating = role_ == PaneRole::floating;
    const std::string id = id_;
    Workspace& ws = ws_;
    auto add = [&](const std::string& symbol, const QString& help, std::function<void()> action) {
        SymbolButton* b = iconButton(symbol, help, std::move(action), buttonBox_);
        b->setObjectName(help);
        buttons_.push_back(b);
    };
    if (!floating) {
        add("rectangle.split.2x1", QStringLiteral("Split Right"), [&ws, id] {
            ws.focus(id);
            ws.split(Axis::horizontal);
        });
        add("rectangle.split.1x2", QStringLiteral("Split Down"), [&ws, id] {
            ws.focus(id);
            ws.split(Axis::vertical);
        });
        add(ws_.tab().zoomed ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
            QStringLiteral("Toggle Zoom"), [&ws, id] {
                ws.focus(id);
                ws.toggleZoom();
            });
    }
    add(floating ? "dock.rectangle" : "macwindow.on.rectangle",
        withShortcut(floating ? "Dock Pane" : "Float Pane", CommandAction::floatOrDock), [&ws, id] {
            ws.focus(id);
            ws.toggleFloating();
        });
    add("eye.slash", withShortcut("Hide Pane", CommandAction::hidePane), [&ws, id] { ws.hide(id); });
    add("xmark", QStringLiteral("Close Pane"), [&ws, id] { ws.close(id); });
}

void PaneView::refresh() {
    const PaneMeta meta = ws_.meta(id_);
    const bool dark = showsDark(ws_);
    const ThemeState& theme = Theme::state();
    const bool isFocused = focused();
    const HeaderInks inks = headerInks(isFocused ? 1.0 : 0.0);
    const QColor ink = inks.title;
    const QColor soft = inks.soft;
    // Everything the pane's own painting and its focus colours depend on.
    const QString look =
        QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
            .arg(int(dark))
            .arg(ink.rgba())
            .arg(qcolor(Theme::paneTint(theme, dark)).rgba())
            .arg(qcolor(Theme::importedForeground(theme, 0.14).value_or(Theme::defaultPaneStroke(dark))).rgba())
            .arg(ws_.style().windowOpacity)
            .arg(ws_.style().unfocusedPaneOpacity)
            .arg(ws_.style().paneCornerRadius)
            .arg(int(role_))
            .arg(int(dropTarget_));
    // A report for another pane reaches every pane: each part follows only
    // when what it shows changed, so this pane is not drawn again for it.
    const std::string subtitle = meta.label ? *meta.label : endsWith(meta.title, meta.cwd) ? std::string() : meta.cwd;
    texts_->setTexts(QString::fromStdString(meta.title), QString::fromStdString(subtitle));
    const QVariant kind = static_cast<int>(meta.program.kind());
    const QColor tileInk = qcolor(Theme::ink(theme, dark));
    if (tile_->property("program") != kind || tileInk != drawnTileInk_) {
        tile_->setProperty("program", kind);
        drawnTileInk_ = tileInk;
        tile_->update();
    }

    // Status icons, rebuilt from the records in their order.
    std::vector<StatusItem> items = statusItems(meta);
    const std::string program = meta.program.title();
    if (!drawnIcons_ || drawnIcons_->items.size() != items.size() || drawnIcons_->program != program ||
        drawnIcons_->soft != soft ||
        !std::equal(items.begin(), items.end(), drawnIcons_->items.begin(), [](const StatusItem& a, const StatusItem& b) {
            return a.id == b.id && a.record == b.record;
        })) {
        for (StatusIcon* old : iconViews_) {
            old->hide();
            old->deleteLater();
        }
        iconViews_.clear();
        for (const StatusItem& item : items) iconViews_.push_back(new StatusIcon(item, program, 15, soft, icons_));
        drawnIcons_ = DrawnIcons{std::move(items), program, soft};
    }

    endedWanted_ = meta.ended.has_value();
    if (meta.ended) {
        ended_->setText(QString::fromStdString(*meta.ended));
        ended_->setStyleSheet(QStringLiteral("color: %1; background: rgba(0,0,0,13); border-radius: 7px; "
                                             "padding: 1px 6px;")
                                  .arg(inks.badge.name(QColor::HexArgb)));
    }

    const bool showButtons = isFocused && role_ != PaneRole::peek;
    buttonBox_->setVisible(showButtons);
    // Hidden buttons take their colour when they are shown: a new colour
    // restyles a button, and a theme step must not restyle every pane's.
    if (showButtons)
        for (SymbolButton* b : buttons_) {
            b->setColour(soft);
            if (b->objectName() == QLatin1String("Toggle Zoom"))
                b->setSymbol(ws_.tab().zoomed ? "arrow.down.right.and.arrow.up.left"
                                              : "arrow.up.left.and.arrow.down.right");
        }

    const bool terminalFocus = isFocused && !ws_.paletteOpen() && !ws_.sessionPickerOpen() && !ws_.editor();
    if (terminalFocus != terminalFocused_ || terminalFocus) hosting_.setFocused(terminal_, terminalFocus);
    terminalFocused_ = terminalFocus;
    // A focus change on screen eases from the level drawn now; anything else
    // is drawn at once.
    const double target = isFocused ? 1.0 : 0.0;
    if (drawnFocused_ && *drawnFocused_ != isFocused && isVisible()) {
        if (!focusChange_) {
            focusChange_ = new QVariantAnimation(this);
            focusChange_->setDuration(kFocusChangeMs);
            focusChange_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(focusChange_, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& level) { showFocusLevel(level.toDouble()); });
        }
        focusChange_->stop();
        focusChange_->setStartValue(focusLevel_);
        focusChange_->setEndValue(target);
        focusChange_->start();
    } else if (!focusChange_ || focusChange_->state() != QAbstractAnimation::Running) {
        if (target != focusLevel_ || look != drawnLook_) showFocusLevel(target);
    } else {
        focusChange_->setEndValue(target);
    }
    drawnFocused_ = isFocused;
    placeChildren();
    if (look != drawnLook_) repaintCard();
    drawnLook_ = look;
}

PaneView::HeaderInks PaneView::headerInks(double level) const {
    const bool dark = showsDark(ws_);
    const ThemeState& theme = Theme::state();
    const ChromeColours c = ChromeColours::of(ws_);
    // The header lies on the card, as faded as the pane's focus, over the
    // backdrop (and what a picture behind shows of it).
    const double fill = role_ == PaneRole::floating ? 1.0 : between(0.35, 1.0, level) * ws_.style().windowOpacity;
    const std::vector<Rgba> card = c.groundsUnder({withAlpha(qcolor(Theme::paneTint(theme, dark)), fill)});
    // Without the focus the header is dimmed (the foreground at 0.62, its
    // directory at 0.6 of that), only as far as its texts still read.
    const QColor dimmed = qcolor(Theme::importedForeground(theme, 0.62).value_or(Theme::defaultInkSoft(dark)));
    const QColor full = qcolor(Theme::importedForeground(theme).value_or(Theme::defaultInk(dark)));
    HeaderInks inks;
    inks.title = inkOn(between(dimmed, full, level), card);
    inks.subtitle = inkOn(between(withOpacity(dimmed, 0.6), qcolor(Theme::inkSoft(theme, dark)), level), card);
    inks.soft = inkOn(qcolor(Theme::inkSoft(theme, dark)), card);
    // The badge's capsule is a faint shade of black over the card.
    std::vector<Rgba> capsule;
    for (const Rgba& g : card) capsule.push_back(composited(Rgba{0, 0, 0, 13 / 255.0}, g));
    inks.badge = inkOn(withOpacity(between(dimmed, full, level), 0.6), capsule);
    return inks;
}

void PaneView::showFocusLevel(double level) {
    focusLevel_ = level;
    const HeaderInks inks = headerInks(level);
    // Colours through the palette: a style sheet set anew repolishes the
    // label, on every theme step and every frame of a focus change.
    QPalette titleColours = title_->palette();
    titleColours.setColor(QPalette::WindowText, inks.title);
    title_->setPalette(titleColours);
    QPalette subtitleColours = subtitle_->palette();
    subtitleColours.setColor(QPalette::WindowText, inks.subtitle);
    subtitle_->setPalette(subtitleColours);
    const double opacity = between(ws_.style().unfocusedPaneOpacity, 1.0, level);
    // A terminal fades itself, redrawing only the rows that change; an
    // opacity effect would draw the whole pane again for every line of
    // output.
    if (auto* container = qobject_cast<TerminalContainer*>(terminal_)) {
        container->setContentOpacity(opacity);
    } else if (opacity < 1) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(terminal_->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(terminal_);
            terminal_->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (terminal_->graphicsEffect()) {
        terminal_->setGraphicsEffect(nullptr);
    }
    repaintCard();
}

void PaneView::placeChildren() {
    const QRegion cut = onBackdrop() ? cardInterior(Outline::exact) : QRegion();
    if (cut != mask()) {
        if (cut.isEmpty())
            clearMask();
        else
            setMask(cut);
    }
    const QRect c = card().toRect();
    const auto padding = ws_.style().panePadding;
    header_->setGeometry(c.x(), c.y(), c.width(), kHeaderHeight);
    layoutHeader();
    const int left = int(padding.value_or(14)), right = int(padding.value_or(8)), bottom = int(padding.value_or(10));
    const QRect area(c.x() + left, c.y() + kHeaderHeight, std::max(0, c.width() - left - right),
                     std::max(0, c.height() - kHeaderHeight - bottom));
    // On whole device pixels of the window, so the terminal's edges share
    // none with the card round it or a pane over it.
    const QPoint inWindow = mapTo(window(), QPoint(0, 0));
    terminal_->setGeometry(
        onWholeDevicePixels(area.translated(inWindow), devicePixelRatioF()).translated(-inWindow));
    grip_->move(width() - PaneResizeGrip::kSize, height() - PaneResizeGrip::kSize);
    grip_->raise();
}

// Every part of the row is measured afresh here (a new status icon, a new
// title) and placed at once; the commands of buttons left out stay on their
// keys, in the Workspace menu and in the palette, and what a left-out
// status icon, badge or title says is in the header's tooltip (and the
// agents' in the sidebar's rows and the bar's summary).
void PaneView::layoutHeader() {
    constexpr int kSpacing = 7;
    constexpr int kGroupGap = 4;
    HeaderParts parts;
    parts.width = header_->width();
    parts.lead = int(ws_.style().panePadding.value_or(14));
    // Clear of the card's rounded edge.
    parts.titleLead = 4;
    parts.trail = 8;
    parts.spacing = kSpacing;
    parts.tile = tile_->width();
    parts.titleLeast = texts_->titleLeast();
    parts.titleFull = title_->fullWidth();
    if (!subtitle_->fullText().isEmpty()) {
        parts.subtitleLeast = texts_->subtitleLeast();
        parts.subtitleFull = subtitle_->fullWidth();
    }
    parts.subtitleGap = PaneHeaderTexts::kGap;
    for (const StatusIcon* icon : iconViews_) parts.icons.push_back(icon->width());
    parts.iconGap = kGroupGap;
    if (endedWanted_) parts.badge = ended_->sizeHint().width();
    const bool withButtons = !buttonBox_->isHidden() && !buttons_.empty();
    if (withButtons) {
        parts.buttons = int(buttons_.size());
        parts.button = buttons_.front()->width();
        parts.buttonGap = kGroupGap;
    }
    const HeaderFit fit = fitHeader(parts);

    const int h = header_->height();
    const auto centred = [h](QWidget* part, int x, QSize size) {
        part->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
    };
    int x = fit.lead;
    const auto next = [&x](int width) { x += width + kSpacing; };
    tile_->setVisible(fit.tile);
    if (fit.tile) {
        centred(tile_, x, tile_->size());
        next(tile_->width());
    }
    texts_->setVisible(fit.title > 0);
    if (fit.title > 0) {
        const int width = fit.title + (fit.subtitle > 0 ? PaneHeaderTexts::kGap + fit.subtitle : 0);
        centred(texts_, x, QSize(width, texts_->sizeHint().height()));
        next(width);
    }
    icons_->setVisible(fit.icons > 0);
    int iconsWidth = 0;
    for (int i = 0; i < int(iconViews_.size()); ++i) {
        StatusIcon* icon = iconViews_[std::size_t(i)];
        icon->setVisible(i < fit.icons);
        if (i >= fit.icons) continue;
        if (i > 0) iconsWidth += kGroupGap;
        icon->move(iconsWidth, 0);
        iconsWidth += icon->width();
    }
    if (fit.icons > 0) {
        int tallest = 0;
        for (int i = 0; i < fit.icons; ++i) tallest = std::max(tallest, iconViews_[std::size_t(i)]->height());
        centred(icons_, x, QSize(iconsWidth, tallest));
        next(iconsWidth);
    }
    ended_->setVisible(fit.badge);
    if (fit.badge) centred(ended_, x, ended_->sizeHint());
    if (withButtons) {
        const int count = int(buttons_.size());
        const QSize button = buttons_.front()->size();
        const int width = fit.buttons * button.width() + std::max(0, fit.buttons - 1) * kGroupGap;
        centred(buttonBox_, header_->width() - parts.trail - width, QSize(width, button.height()));
        int at = 0;
        for (int i = 0; i < count; ++i) {
            SymbolButton* b = buttons_[std::size_t(i)];
            const bool shown = i >= count - fit.buttons;
            b->setVisible(shown);
            if (!shown) continue;
            b->move(at, 0);
            at += button.width() + kGroupGap;
        }
    }

    // What the row left out, said where the pointer rests on the header.
    QStringList left;
    if (fit.title == 0 && !title_->fullText().isEmpty()) left << title_->fullText();
    if (drawnIcons_)
        for (std::size_t i = std::size_t(fit.icons); i < drawnIcons_->items.size(); ++i)
            left << QString::fromStdString(statusTooltip(drawnIcons_->items[i], drawnIcons_->program));
    if (endedWanted_ && !fit.badge) left << ended_->text();
    const QString tip = left.isEmpty() ? QString() : plainTooltip(left.join(QLatin1Char('\n')));
    if (header_->toolTip() != tip) header_->setToolTip(tip);
}

void PaneView::resizeEvent(QResizeEvent*) { placeChildren(); }

void PaneView::moveEvent(QMoveEvent*) { placeChildren(); }

PaneCardLook PaneView::cardLook() const {
    const bool dark = showsDark(ws_);
    const ThemeState& theme = Theme::state();
    const double level = focusLevel_;
    PaneCardLook look;
    look.size = size();
    look.scale = devicePixelRatioF();
    look.card = card();
    look.radius = ws_.style().paneCornerRadius;
    // The shadow lifts a floating pane off the panes under it, and the
    // focused pane a little off its neighbours. It fades out within the
    // pane's margin, since nothing is drawn beyond the view.
    look.shadowDrop = std::min(3.0, margin() / 4);
    look.shadowBlur = std::max(0.0, margin() - look.shadowDrop);
    look.shadowOpacity = role_ == PaneRole::floating ? 0.25 : between(0, 0.1, level);
    const double fill = role_ == PaneRole::floating ? 1.0 : between(0.35, 1.0, level) * ws_.style().windowOpacity;
    look.fill = withAlpha(qcolor(Theme::paneTint(theme, dark)), fill);
    const QColor stroke = qcolor(Theme::importedForeground(theme, 0.14).value_or(Theme::defaultPaneStroke(dark)));
    look.outline = withAlpha(stroke, between(0.5, 1.0, level));
    if (dropTarget_) look.dropRing = palette().color(QPalette::Highlight);
    return look;
}

// The card is drawn once per size and look; a terminal repainting its rows
// over it (faded, so what lies under it shows) only copies its pixels.
const QImage& PaneView::cardImage(const PaneCardLook& look) {
    return card_.image(look, look.size, look.scale, [&look](QPainter& p) { paintPaneCard(p, look); });
}

void PaneView::paintEvent(QPaintEvent* event) {
    const PaneCardLook look = cardLook();
    const QImage& image = cardImage(look);
    QPainter p(this);
    // Without a shadow the card's image is clear outside the card; on the
    // backdrop the pane paints only the card's inside.
    QRegion region = event->region();
    if (onBackdrop())
        region &= cardInterior(Outline::exact);
    else if (look.shadowOpacity <= 0)
        region &= look.card.toAlignedRect();
    copyRegion(p, region, image);
}

bool PaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tile_ && event->type() == QEvent::Paint) {
        QPainter p(tile_);
        const QColor ink = qcolor(Theme::ink(Theme::state(), showsDark(ws_)));
        paintProgramTile(p, QRectF(0, 0, 13, 13), ws_.meta(id_).program, ink);
        return true;
    }
    if (watched != header_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            pressAt_ = e->globalPosition().toPoint();
            dragging_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!pressAt_) return false;
            const QPoint delta = e->globalPosition().toPoint() - *pressAt_;
            if (move) {
                if (dragging_ || delta.manhattanLength() >= 2) {
                    dragging_ = true;
                    move(QPointF(delta), false);
                }
                return true;
            }
            if (delta.manhattanLength() < QApplication::startDragDistance()) return true;
            pressAt_.reset();
            auto* data = new QMimeData;
            data->setData(QString::fromLatin1(PaneDrag::kContentType.data(), int(PaneDrag::kContentType.size())),
                          QByteArray::fromStdString(PaneDrag{id_}.encode()));
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            QLabel preview(symbolGlyph("rectangle.on.rectangle") + QLatin1Char(' ') +
                           QString::fromStdString(ws_.meta(id_).title));
            preview.setTextFormat(Qt::PlainText);
            preview.setContentsMargins(6, 6, 6, 6);
            preview.adjustSize();
            drag->setPixmap(preview.grab());
            drag->exec(Qt::MoveAction);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!pressAt_) return false;
            const QPoint delta = e->globalPosition().toPoint() - *pressAt_;
            pressAt_.reset();
            if (move && dragging_) {
                move(QPointF(delta), true);
            } else if (role_ == PaneRole::peek) {
                ws_.setPeekFocused(true);
            } else {
                ws_.focus(id_);
            }
            dragging_ = false;
            return true;
        }
        default: return false;
    }
}

void PaneView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(PaneDrag::kContentType.data()))) return;
    event->acceptProposedAction();
    if (role_ != PaneRole::peek) {
        dropTarget_ = true;
        repaintCard();
    }
}

void PaneView::dragLeaveEvent(QDragLeaveEvent*) {
    dropTarget_ = false;
    repaintCard();
}

void PaneView::dropEvent(QDropEvent* event) {
    dropTarget_ = false;
    repaintCard();
    const QByteArray bytes = event->mimeData()->data(QString::fromLatin1(PaneDrag::kContentType.data()));
    const auto dragged = PaneDrag::decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    const Tab tab = ws_.tab();
    if (!paneDropAccepted(dragged, id_, role_ == PaneRole::peek, role_ == PaneRole::floating, tab)) {
        event->ignore();
        return;
    }
    ws_.swap(dragged->id, id_);
    event->acceptProposedAction();
}

}  // namespace app
