#include "app/qt/shell/root_view.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWindow>

#include <cstdlib>

#include "app/core/config/theme.h"
#include "app/core/shell/keyboard_commands.h"
#include "app/qt/agents/agent_peek.h"
#include "app/qt/agents/agent_summary_view.h"
#include "app/qt/agents/git_heads.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/finding/directory_completion_popup.h"
#include "app/qt/finding/editor_sheet.h"
#include "app/qt/finding/picker_style.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/preview/preview_panel_factory.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/shell/update_button.h"
#include "app/qt/shell/update_feed_controller.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/widgets/double_click_guard.h"
#include "app/qt/widgets/no_key_focus.h"
#include "app/qt/workspace/hidden_panes.h"
#include "app/qt/workspace/tab_strip.h"
#include "app/qt/workspace/vertical_tab_sidebar.h"
#include "app/qt/workspace/workspace.h"
#include "tervix/view/terminal_view.h"

namespace app {
namespace {


// A panel whose content comes with a later part of the app: drawn as an
// empty card, never with made-up content.
class EmptyPanel : public QWidget {
  public:
    EmptyPanel(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = showsDark(ws_);
        QPainterPath shape;
        const double m = ws_.style().paneGap / 2;
        shape.addRoundedRect(QRectF(rect()).adjusted(m, m, -m, -m), ws_.style().paneCornerRadius,
                             ws_.style().paneCornerRadius);
        p.fillPath(shape, withAlpha(qcolor(Theme::paneTint(Theme::state(), dark)), 0.9));
        p.setPen(QPen(qcolor(Theme::paneStroke(Theme::state(), dark)), 1));
        p.drawPath(shape);
    }

  private:
    Workspace& ws_;
};

// Starts the window manager's move of the window, like a title bar.
class WindowDragView : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (QWindow* w = window()->windowHandle()) w->startSystemMove();
    }
};

// Colours a frame of the ease must show: one of them a few levels of 255
// from the other, which the eye tells apart across the strips between the
// cards (a level or two is not seen).
bool visiblyApart(const QColor& a, const QColor& b) {
    constexpr int kVisibleStep = 3;
    return std::abs(a.red() - b.red()) >= kVisibleStep ||
           std::abs(a.green() - b.green()) >= kVisibleStep ||
           std::abs(a.blue() - b.blue()) >= kVisibleStep ||
           std::abs(a.alpha() - b.alpha()) >= kVisibleStep;
}

}  // namespace

RootView::RootView(Workspace& ws, DaemonClient& daemon, const PaneTerminalHosting& hosting, QWidget* parent)
    : QWidget(parent), ws_(ws), hosting_(hosting) {
    // Closing a preview, a tab or a pane moves another close button under
    // the pointer: a double click's second press must not reach it.
    installDoubleClickGuard();
    // The backdrop covers every pixel of the view: the window's own
    // background need not be painted under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    heads_ = new GitHeads(this);
    // Pressing an empty part of the bar moves the window.
    topBar_ = new WindowDragView(this);
    topBar_->setObjectName("topBar");
    auto* bar = new QHBoxLayout(topBar_);
    // The bar is as high as the title-bar buttons' band and keeps its width
    // free; both edges are padded alike.
    bar->setContentsMargins(6, 0, 6, 0);
    bar->setSpacing(0);
    controlsSpace_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    bar->addSpacerItem(controlsSpace_);
    pickerButton_ = new WorkspacePickerButton(ws_, topBar_);
    strip_ = new TabStrip(ws_, *heads_, topBar_);
    status_ = new BarStatus(ws_, daemon, topBar_);
    summary_ = new AgentSummary(ws_, topBar_);
    bar->addWidget(pickerButton_);
    bar->addSpacing(20);
    bar->addWidget(strip_);
    bar->addSpacing(8);
    bar->addStretch(1);
    bar->addWidget(status_);
    bar->addWidget(summary_);
    bar->addWidget(paletteButton(ws_, topBar_));
    auto* newTab = barButton("plus", QStringLiteral("New Tab (%1)").arg(shortcutText(CommandAction::newTab)),
                             [this] { ws_.newTab(); }, topBar_);
    newTab->setObjectName("newTab");
    bar->addWidget(newTab);

    sidebar_ = new VerticalTabSidebar(ws_, daemon, *heads_, this);
    dragStrip_ = new WindowDragView(this);
    content_ = new QWidget(this);
    paneArea_ = new QWidget(content_);
    starting_ = new QLabel(QStringLiteral("Starting terminal\u2026"), paneArea_);
    starting_->setAlignment(Qt::AlignCenter);
    layout_ = new SplitLayoutView(ws_, hosting_, paneArea_);
    if (const auto& makePreview = previewPanelFactory()) {
        preview_ = makePreview(ws_, content_);
    } else {
        preview_ = new EmptyPanel(ws_, content_);
        auto* closePreview = iconButton("xmark", QStringLiteral("Close"), [this] { ws_.closePreview(); }, preview_);
        closePreview->move(preview_->width(), 0);
        closePreview->setObjectName("closePreview");
    }
    preview_->setObjectName("preview");
    // The bar, the sidebar and the strip above the panes are clicked, never
    // typed into: the keys stay with the focused pane.
    for (QWidget* chrome : {topBar_, static_cast<QWidget*>(sidebar_), dragStrip_}) takeNoKeyFocus(*chrome);

    const auto redraw = [this] { queueRefresh(true); };
    for (auto signal : {&Workspace::tabsChanged, &Workspace::selectedChanged, &Workspace::sessionIDChanged, &Workspace::commandErrorChanged, &Workspace::peeksChanged,
                        &Workspace::peekFocusedChanged, &Workspace::previewsChanged, &Workspace::flagsChanged,
                        &Workspace::noticeChanged, &Workspace::backgroundImageChanged,
                        &Workspace::backgroundImageEnabledChanged, &Workspace::windowSettingsChanged})
        connect(&ws_, signal, this, redraw);
    connect(heads_, &GitHeads::changed, this, redraw);
    // A pane's program, title or status (its foreground program changes with
    // every command a shell runs) changes nothing of the layout, the
    // overlays or the backdrop.
    connect(&ws_, &Workspace::metasChanged, this, [this] { queueRefresh(false); });

    // A theme change eases the window's background to the new colour over
    // 0.15 s (the ease-out cubic, 0 0 0.58 1); the animation stops when done.
    backdropFade_ = new QVariantAnimation(this);
    backdropFade_->setDuration(150);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    backdropFade_->setEasingCurve(easeOut);
    connect(backdropFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A step that moves the backdrop's colour by less than a visible
        // step is not painted; the ease's end always is.
        const QColor tint = value.value<QColor>();
        if (visiblyApart(backdropColour(backdrop(tint)), backdropColour(backdrop(backdropTint_))))
            showEasedTint(tint);
    });
    connect(backdropFade_, &QVariantAnimation::finished, this, [this] {
        const QColor end = backdropFade_->endValue().value<QColor>();
        if (end != backdropTint_) showEasedTint(end);
    });
    refresh();
}

void RootView::showEasedTint(const QColor& tint) {
    backdropTint_ = tint;
    easeCovered_ = cardInteriors(Outline::exact);
    // Repainted round what covers the backdrop; what is painted follows the
    // cards' exact outline.
    update(QRegion(rect()) - cardInteriors(Outline::rough));
}

void RootView::followWorkspaceBackground() {
    const std::optional<Colour> colour = ws_.workspaceBackground();
    if (backdropShown_ && colour == backdropColour_) return;
    // Without a colour the layer fades out in the colour it had.
    const QColor target = colour ? withAlpha(qcolor(Rgba::of(*colour)), 0.88) : withAlpha(backdropTint_, 0);
    QColor from = backdropTint_;
    if (from.alpha() == 0) from = withAlpha(target, 0);
    backdropFade_->stop();
    backdropColour_ = colour;
    if (!backdropShown_) {
        // The window's first look is drawn at once.
        backdropShown_ = true;
        backdropTint_ = target;
        return;
    }
    backdropFade_->setStartValue(from);
    backdropFade_->setEndValue(target);
    backdropFade_->start();
    // The cards take the new colour now, the rest as it eases.
    easeCovered_ = cardInteriors(Outline::exact);
    update();
}

QColor RootView::targetTint() const {
    return backdropFade_->state() != QAbstractAnimation::Stopped
               ? backdropFade_->endValue().value<QColor>()
               : backdropTint_;
}

QRegion RootView::cardInteriors(Outline outline) const {
    // What covers the backdrop, where: the regions are made again only
    // when a card moves, grows or goes.
    std::vector<std::pair<QRect, const QWidget*>> cards;
    const auto add = [&](const QWidget* card) {
        cards.emplace_back(QRect(card->mapTo(this, QPoint(0, 0)), card->size()), card);
    };
    for (const PaneView* pane : layout_->findChildren<PaneView*>(Qt::FindDirectChildrenOnly))
        // A pane playing its entrance is see-through.
        if (pane->isVisible() && !pane->graphicsEffect()) add(pane);
    if (peek_ && peek_->paneView() && peek_->paneView()->isVisible()) add(peek_->paneView());
    if (palette_) add(palette_);
    // The bar with the tabs takes the new colour whole, like the cards: its
    // tiles, buttons and texts are not drawn again at each step of the ease,
    // which shows in the gaps round the panes.
    for (const QWidget* bar : {topBar_, static_cast<QWidget*>(sidebar_)})
        if (bar->isVisible()) add(bar);
    // The cards' corners and margins, and whether the palette's panel hides
    // what is under it, come from the style and the theme.
    const QColor paletteFill = palette_ ? PickerStyle::of(ws_).paneTint : QColor();
    const std::tuple look(ws_.style().paneCornerRadius, ws_.style().paneGap, paletteFill.alpha());
    CoveredBackdrop& known = outline == Outline::exact ? coveredExactly_ : coveredRoughly_;
    if (known.cards == cards && known.look == look) return known.region;
    QRegion covered;
    for (const auto& [at, card] : cards) {
        if (card == palette_)
            covered += palette_->panelInterior(outline).translated(at.topLeft());
        else if (const auto* pane = qobject_cast<const PaneView*>(card))
            covered += pane->cardInterior(outline).translated(at.topLeft());
        else
            covered += at;
    }
    known = {std::move(cards), look, covered};
    return covered;
}

void RootView::showUpdates(UpdateController& updates) {
    updates_ = &updates;
    if (updateButton_ || !updates.enabled()) return;
    updateButton_ = new UpdateButton(updates, topBar_);
    auto* bar = static_cast<QHBoxLayout*>(topBar_->layout());
    bar->insertWidget(bar->indexOf(summary_) + 1, updateButton_);
    sidebar_->showUpdates(updates);
}

void RootView::queueRefresh(bool whole) {
    wholeRefreshQueued_ = wholeRefreshQueued_ || whole;
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (wholeRefreshQueued_)
                refresh();
            else
                refreshPaneContents();
        },
        Qt::QueuedConnection);
}

// What shows the panes' metadata: the tab list shown, the peek and the
// panes' headers. Each part draws again only what changed.
void RootView::refreshPaneContents() {
    refreshQueued_ = false;
    if (ws_.tabStripLayout() != TabStripLayout::vertical) {
        strip_->refresh();
        summary_->refresh();
    } else if (!ws_.sidebarHidden()) {
        sidebar_->refresh();
    }
    if (peek_) peek_->refresh();
    layout_->refreshPanes();
}

void RootView::refresh() {
    refreshQueued_ = false;
    wholeRefreshQueued_ = false;
    followWorkspaceBackground();
    const QColor soft = ChromeColours::of(ws_).inkSoft;
    // A style sheet set again repolishes the label, even when it is the same.
    const QString startingStyle = QStringLiteral("color: %1;").arg(soft.name(QColor::HexArgb));
    if (starting_->styleSheet() != startingStyle) starting_->setStyleSheet(startingStyle);
    pickerButton_->refresh();
    if (controlsSpace_->sizeHint().width() != ws_.windowControls().width()) {
        controlsSpace_->changeSize(ws_.windowControls().width(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        topBar_->layout()->invalidate();
    }
    status_->refresh();
    const bool vertical = ws_.tabStripLayout() == TabStripLayout::vertical;
    // Only the shown tab list follows the store; the other catches up when
    // the layout switches.
    if (!vertical) {
        strip_->refresh();
        summary_->refresh();
        for (auto* b : topBar_->findChildren<SymbolButton*>(Qt::FindDirectChildrenOnly))
            b->setColour(soft);
    } else if (!ws_.sidebarHidden()) {
        sidebar_->refresh();
    }

    // The side panel: the peek, else the preview, else nothing.
    const auto peeked = ws_.peek();
    if (peek_ && (!peeked || peek_->pane() != *peeked)) {
        delete peek_;
        peek_ = nullptr;
    }
    if (peeked && !peek_) {
        peek_ = new AgentPeek(ws_, hosting_, *peeked, content_);
        peek_->show();
    }
    if (peek_) peek_->refresh();
    preview_->setVisible(!peek_ && ws_.preview().has_value());

    followOverlays();
    starting_->setVisible(ws_.tabs().empty());
    layout_->setVisible(!ws_.tabs().empty());
    arrange();
    layout_->refresh();
    if (ws_.confirmCloseSession() && !confirmation_) confirmDelete();
    // The backdrop is drawn again only when it changes: a repaint here
    // repaints the whole window, which a status report must not cost. The
    // faded terminals that draw it under their rows themselves are left out
    // of that repaint: they are told.
    if (const Backdrop look = backdrop(targetTint()); wholeLook_ != look) {
        wholeLook_ = look;
        update();
        for (PaneView* pane : layout_->findChildren<PaneView*>())
            pane->underlayRedrawn();
    }
}

void RootView::arrange() {
    const int W = width(), H = height();
    const int inset = int(ws_.style().paneGap / 2);
    const int sidebarWidth = int(ws_.style().sidebarWidth);
    const bool vertical = ws_.tabStripLayout() == TabStripLayout::vertical;
    const bool sidebarShown = vertical && !ws_.sidebarHidden();
    const int band = ws_.windowControls().height();
    topBar_->setVisible(!vertical);
    sidebar_->setVisible(sidebarShown);
    dragStrip_->setVisible(vertical && (!sidebarShown || ws_.style().sidebarOnRight));
    QRect content;
    if (!vertical) {
        topBar_->setGeometry(0, 0, W, band);
        content = QRect(inset, band, W - 2 * inset, H - band - inset);
    } else if (sidebarShown && !ws_.style().sidebarOnRight) {
        sidebar_->setGeometry(0, 0, sidebarWidth, H);
        content = QRect(sidebarWidth + inset, inset, W - sidebarWidth - 2 * inset, H - 2 * inset);
    } else {
        const int side = sidebarShown ? sidebarWidth : 0;
        dragStrip_->setGeometry(0, 0, W - side, band);
        content = QRect(inset, band, W - side - 2 * inset, H - band - inset);
        if (sidebarShown) sidebar_->setGeometry(W - side, 0, side, H);
    }
    content_->setGeometry(content);
    // The side panel takes its ideal width within its limits while the
    // panes keep some room.
    int panel = 0;
    if (peek_) panel = std::clamp(std::min(480, content.width() - 240), 320, 640);
    else if (preview_->isVisible()) panel = std::clamp(std::min(420, content.width() - 240), 280, 560);
    paneArea_->setGeometry(0, 0, std::max(0, content.width() - panel), content.height());
    if (peek_) peek_->setGeometry(content.width() - panel, 0, panel, content.height());
    if (preview_->isVisible()) {
        preview_->setGeometry(content.width() - panel, 0, panel, content.height());
        if (!previewPanelFactory())
            if (auto* close = preview_->findChild<QWidget*>("closePreview")) close->move(panel - 24 - inset - 8, inset + 7);
    }
    starting_->setGeometry(paneArea_->rect());
    layout_->setGeometry(paneArea_->rect());
    // The picker hangs below its button, or above the sidebar's workspace
    // control; the palette and then the editor lie over everything.
    if (picker_) {
        QPoint anchor(12, band);
        if (vertical && sidebarShown) anchor = QPoint(sidebar_->x() + 8, H - 12);
        else if (!vertical) anchor = pickerButton_->mapTo(this, QPoint(0, pickerButton_->height() + 4));
        picker_->setAnchor(anchor, vertical && sidebarShown);
    }
    for (QWidget* layer : {static_cast<QWidget*>(picker_), static_cast<QWidget*>(palette_), editor_}) {
        if (!layer) continue;
        layer->setGeometry(rect());
        layer->raise();
    }
}

void RootView::followOverlays() {
    bool closed = false;
    if (ws_.paletteOpen() && !palette_) {
        palette_ = new CommandPicker(ws_, openSettings_, updates_, this);
        palette_->setGeometry(rect());
        palette_->show();
        palette_->setFocus();
    } else if (!ws_.paletteOpen() && palette_) {
        palette_->finish();
        palette_->hide();
        palette_->deleteLater();
        palette_ = nullptr;
        closed = true;
    }
    if (ws_.sessionPickerOpen() && !picker_) {
        picker_ = new SessionPicker(ws_, this);
        picker_->setGeometry(rect());
        picker_->show();
        picker_->setFocus();
    } else if (!ws_.sessionPickerOpen() && picker_) {
        picker_->hide();
        picker_->deleteLater();
        picker_ = nullptr;
        closed = true;
    }
    if (ws_.editor() != editorKind_) {
        if (editor_) {
            editor_->hide();
            editor_->deleteLater();
            editor_ = nullptr;
            closed = true;
        }
        editorKind_ = ws_.editor();
        if (editorKind_ == EditorKind::goDirectory) {
            QFont font(QStringLiteral("monospace"));
            font.setPixelSize(13);
            std::function<std::optional<QPoint>()> caret = [] { return std::optional<QPoint>(); };
            if (PaneView* pane = layout_->paneView(ws_.tab().focus)) {
                auto* container = qobject_cast<TerminalContainer*>(pane->terminalArea());
                if (tervix::TerminalView* terminal = container ? container->view() : nullptr) {
                    font = terminal->terminalFont();
                    // Scaled so that its characters take the terminal's cell width.
                    if (const auto cell = terminal->cellDimension(); cell && cell->width > 0) {
                        const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
                        if (advance > 0 && font.pointSizeF() > 0)
                            font.setPointSizeF(font.pointSizeF() * cell->width / advance);
                    }
                    QPointer<tervix::TerminalView> view(terminal);
                    caret = [view, this]() -> std::optional<QPoint> {
                        if (!view || !view->caretView() || !view->isVisible()) return std::nullopt;
                        const QWidget* c = view->caretView();
                        return c->mapTo(this, QPoint(0, c->height()));
                    };
                }
            }
            editor_ = new DirectoryPopup(ws_, font, std::move(caret), this);
        } else if (editorKind_) {
            editor_ = new EditorSheet(ws_, *editorKind_, this);
        }
        if (editor_) {
            editor_->setGeometry(rect());
            editor_->show();
            editor_->setFocus();
        }
    }
    if (closed && !palette_ && !picker_ && !editor_) {
        // Keys go back to the focused pane, or to the window until it shows.
        PaneView* pane = layout_->paneView(ws_.tab().focus);
        auto* container = pane ? qobject_cast<TerminalContainer*>(pane->terminalArea()) : nullptr;
        if (PaneTerminalView* view = container ? container->view() : nullptr) view->setFocus();
        else setFocus();
    }
}

void RootView::resizeEvent(QResizeEvent*) {
    arrange();
    // Qt repaints a resized view whole.
    wholeLook_ = backdrop(targetTint());
}

HiddenPanes* RootView::hiddenPanes() const { return sidebar_->hiddenPanes(ws_.sessionID()); }

RootView::Backdrop RootView::backdrop(const QColor& tint) const {
    const bool dark = showsDark(ws_);
    Backdrop b;
    b.size = size();
    b.scale = devicePixelRatioF();
    b.opacity = ws_.style().windowOpacity;
    // The window's own background, of the appearance the window shows.
    const QColor material = palette().color(QPalette::Window);
    b.material = (material.lightnessF() < 0.5) == dark ? material : qcolor(Theme::defaultBackground(dark));
    b.background = withAlpha(qcolor(Theme::background(Theme::state(), dark)), 0.4);
    b.tint = tint;
    if (ws_.backgroundImageEnabled() && !ws_.backgroundImage().isNull()) b.image = ws_.backgroundImage().cacheKey();
    return b;
}

void RootView::paintBackdrop(QPainter& p, const Backdrop& b) const {
    const QRect all(QPoint(0, 0), b.size);
    p.setOpacity(b.opacity);
    p.fillRect(all, b.material);
    p.fillRect(all, b.background);
    if (b.tint.alpha() > 0) p.fillRect(all, b.tint);
    paintPicture(p, b);
}

void RootView::paintPicture(QPainter& p, const Backdrop& b) const {
    if (!b.image) return;
    const QImage& image = ws_.backgroundImage();
    const QSize scaled = image.size().scaled(b.size, Qt::KeepAspectRatioByExpanding);
    p.setOpacity(b.opacity * kBackgroundPictureOpacity);
    p.drawImage(QRect(QPoint((b.size.width() - scaled.width()) / 2,
                             (b.size.height() - scaled.height()) / 2),
                      scaled),
                image);
}

QColor RootView::backdropColour(const Backdrop& look) const {
    Backdrop pixel = look;
    pixel.size = QSize(1, 1);
    pixel.scale = 1;
    pixel.image.reset();
    if (!uniformBackdrop_ || !(uniformBackdrop_->first == pixel)) {
        // The layers drawn over one pixel, so the colour is theirs to the bit.
        const QImage image =
            drawnImage(pixel.size, 1, [&](QPainter& p) { paintBackdrop(p, pixel); });
        uniformBackdrop_.emplace(pixel, QColor::fromRgba(qUnpremultiply(image.pixel(0, 0))));
    }
    return uniformBackdrop_->second;
}

void RootView::paintBackdrop(QPainter& p, const QRegion& region, const Backdrop& look,
                             bool steady) {
    if (region.isEmpty()) return;
    if (look.image && steady) {
        copyRegion(p, region, drawnBackdrop(look));
        return;
    }
    fillRegion(p, region, backdropColour(look));
    if (!look.image) return;
    // A step of the ease with a picture: drawn once, where it shows.
    p.save();
    p.setClipRegion(region);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintPicture(p, look);
    p.restore();
}

// Drawn once per size and look; what repaints over it (a faded terminal's
// rows, a card's corners) only copies its pixels.
const QImage& RootView::drawnBackdrop(const Backdrop& look) {
    return backdrop_.image(look, look.size, look.scale, [this, &look](QPainter& p) {
        if (look.image) {
            paintBackdrop(p, look);
            return;
        }
        // Without a picture its layers make one colour, as it is painted.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), look.size), backdropColour(look));
    });
}

// As it is once any ease has ended: the cards show it at once.
const QImage& RootView::backdropImage() { return drawnBackdrop(backdrop(targetTint())); }

void RootView::paintEvent(QPaintEvent* event) {
    const Backdrop shown = backdrop(backdropTint_);
    const Backdrop target = backdrop(targetTint());
    QPainter p(this);
    // Translucent, the backdrop replaces what the region held before (an
    // old bar, old text) instead of being laid over it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (shown == target) {
        paintBackdrop(p, event->region(), shown, true);
    } else {
        const QRegion covered = event->region() & easeCovered_;
        paintBackdrop(p, covered, target, true);
        paintBackdrop(p, event->region() - covered, shown, false);
    }
    paintCardEdges(p, event->region());
}

void RootView::paintCardEdges(QPainter& p, const QRegion& region) {
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (PaneView* pane : layout_->findChildren<PaneView*>(Qt::FindDirectChildrenOnly)) {
        if (!pane->isVisible() || !pane->onBackdrop()) continue;
        const QPoint at = pane->mapTo(this, QPoint(0, 0));
        const QRegion edge =
            (region & QRect(at, pane->size())).translated(-at) - pane->cardInterior(Outline::exact);
        if (edge.isEmpty()) continue;
        p.save();
        p.translate(at);
        copyRegion(p, edge, *pane->cardOnBackdrop());
        p.restore();
    }
}

void RootView::confirmDelete() {
    auto* box = new QMessageBox(this);
    // A dialog is a window of its own: it takes the window's colours (a
    // theme's) only when told to.
    box->setAttribute(Qt::WA_WindowPropagation);
    box->setPalette(palette());
    confirmation_ = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Orvane"));
    box->setText(QStringLiteral("Delete %1?").arg(QString::fromStdString(ws_.name())));
    box->setInformativeText(QStringLiteral("This closes every terminal in the workspace."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete Workspace"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const bool confirmed = box->clickedButton() == remove;
        ws_.setConfirmCloseSession(false);
        if (confirmed) ws_.closeSession(ws_.sessionID());
    });
    box->open();
}

}  // namespace app
