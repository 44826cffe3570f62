#include "app/qt/workspace/tab_item.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <map>
#include <tuple>

#include "app/core/agents/agent_rows.h"
#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/core/agents/git_head.h"
#include "app/core/workspace/tab_lists.h"
#include "app/core/workspace/tab_task_state.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/agents/git_heads.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/workspace/tile_stack.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/widgets/window_backdrop.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

QColor alpha(QColor c, double a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

// The glass under a tab's texts: the strip's, or the selected tab's
// capsule on it, over what the backdrop shows under the text (its darkest
// and its lightest) and, with a picture behind, over the picture's darkest
// and lightest.
std::vector<Rgba> glassGrounds(const QWidget* item, const ChromeColours& c, bool selected) {
    const TabGlass glass = TabGlass::of(item, c);
    std::vector<QColor> unders = backdropRangeUnder(item, glass.under);
    if (c.grounds.size() > 1)
        for (const Rgba& g : c.grounds) unders.push_back(qcolor(g));
    std::vector<Rgba> out;
    for (const QColor& under : unders) {
        TabGlass at = glass;
        at.under = under;
        out.push_back(rgbaOf(selected ? at.selectedGround(c) : at.stripGround()));
    }
    return out;
}

// The other tabs' titles are a little fainter than the selected one's, as
// far as the strip's ground lets them.
QColor unselectedTitleInk(const QWidget* item, const ChromeColours& c) {
    return inkOn(alpha(c.ink, 0.8), glassGrounds(item, c, false));
}

// A tab's directory and close button on the glass, which is lighter than
// the window's background under a dark theme and darker under a light one.
QColor softOnGlass(const QWidget* item, const Workspace& ws, const ChromeColours& c, bool selected) {
    return inkOn(qcolor(Theme::inkSoft(Theme::state(), showsDark(ws))), glassGrounds(item, c, selected));
}

// The focused pane's title and directory on one line at their natural
// width, clipped to the block and faded out over its last 18 %.
class FadingTitle : public QWidget {
  public:
    FadingTitle(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
        setObjectName("tabTitle");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
        setFont(f);
        setFixedHeight(18);
    }
    void set(TabTitle title, bool on) {
        const QColor ink = ChromeColours::of(ws_).ink;
        if (title.title == title_.title && title.cwd == title_.cwd && on == on_ && ink == drawnInk_) return;
        title_ = std::move(title);
        on_ = on;
        drawnInk_ = ink;
        // At least 50 wide where the strip has room; where it has none (a
        // bar squeezed by notices) the title gives way, fading out, rather
        // than lie under the spinner and the badge.
        const int natural = fontMetrics().horizontalAdvance(text());
        wanted_ = std::clamp(natural, 50, 150);
        setMaximumWidth(wanted_);
        updateGeometry();
        setToolTip(plainTooltip(title_.title));
        update();
    }
    QSize sizeHint() const override { return QSize(wanted_, 18); }
    QSize minimumSizeHint() const override { return QSize(0, 18); }
    QString text() const {
        QString t = QString::fromStdString(title_.title);
        if (title_.cwd) t += QLatin1Char(' ') + QString::fromStdString(*title_.cwd);
        return t;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(devicePixelRatioF());
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setFont(font());
            const ChromeColours c = ChromeColours::of(ws_);
            const QString title = QString::fromStdString(title_.title);
            p.setPen(on_ ? inkOn(c.ink, glassGrounds(this, c, true)) : unselectedTitleInk(this, c));
            p.drawText(QRect(0, 0, 10000, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
            if (title_.cwd) {
                p.setPen(softOnGlass(this, ws_, c, on_));
                p.drawText(QRect(fontMetrics().horizontalAdvance(title + QLatin1Char(' ')), 0, 10000, height()),
                           Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(*title_.cwd));
            }
            // Only a text wider than the block fades at its end.
            if (fontMetrics().horizontalAdvance(text()) > width()) {
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient mask(0, 0, width(), 0);
                mask.setColorAt(0, Qt::black);
                mask.setColorAt(0.82, Qt::black);
                mask.setColorAt(1, Qt::transparent);
                p.fillRect(rect(), mask);
            }
        }
        QPainter(this).drawImage(0, 0, layer);
    }

  private:
    Workspace& ws_;
    TabTitle title_;
    bool on_ = false;
    int wanted_ = 50;
    QColor drawnInk_;
};

// The orchestrator mark and the number of agents on a small capsule.
class AgentBadge : public QWidget {
  public:
    AgentBadge(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setFixedHeight(18);
    }
    void set(int count) {
        const ChromeColours c = ChromeColours::of(ws_);
        if (count == count_ && c.inkSoft == drawnSoft_ && c.activeTab == drawnFill_) return;
        count_ = count;
        drawnSoft_ = c.inkSoft;
        drawnFill_ = c.activeTab;
        setToolTip(QString::fromStdString(agentCountText(count)));
        setFixedWidth(6 + markWidth() + 3 + fontMetrics().horizontalAdvance(QString::number(count)) + 6);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ChromeColours c = ChromeColours::of(ws_);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, alpha(c.activeTab, 0.6));
        p.setFont(markFont());
        p.setPen(QColor(0xaf, 0x52, 0xde));
        p.drawText(QRect(6, 0, markWidth(), height()), Qt::AlignCenter,
                   symbolGlyph("point.3.connected.trianglepath.dotted"));
        p.setFont(font());
        // On its capsule over the strip's glass, or over the selected tab's.
        std::vector<Rgba> grounds;
        for (const bool selected : {false, true})
            for (const Rgba& g : glassGrounds(this, c, selected))
                grounds.push_back(composited(rgbaOf(alpha(c.activeTab, 0.6)), g));
        p.setPen(inkOn(c.inkSoft, grounds));
        p.drawText(QRect(6 + markWidth() + 3, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(count_));
    }

  private:
    QFont markFont() const {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Bold);
        return f;
    }
    int markWidth() const {
        return QFontMetrics(markFont()).horizontalAdvance(symbolGlyph("point.3.connected.trianglepath.dotted"));
    }
    Workspace& ws_;
    int count_ = -1;
    QColor drawnSoft_, drawnFill_;
};

// The tab's agent list, shown below the tab without taking the focus.
class AgentsPopover : public QFrame {
  public:
    AgentsPopover(TabItem& item) : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), item_(item) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName("agentsPopover");
    }

  protected:
    void enterEvent(QEnterEvent*) override { item_.setOverAgents(true); }
    void leaveEvent(QEvent*) override { item_.setOverAgents(false); }

  private:
    TabItem& item_;
};

}  // namespace

TabItem::TabItem(Workspace& ws, GitHeads& heads, QWidget* parent) : QWidget(parent), ws_(ws), heads_(heads) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(8);
    tiles_ = new TileStack(ws_, 24, this);
    title_ = new FadingTitle(ws_, this);
    spinner_ = new Spinner(QColor(), QColor(), this);
    spinner_->setFixedSize(13, 13);
    badge_ = new AgentBadge(ws_, this);
    close_ = iconButton("xmark", QStringLiteral("Close Tab"), [this] { ws_.closeTab(tab_); }, this);
    close_->setFixedSize(18, 18);
    // Taken from the glass under it each time it is drawn, which it is again
    // whenever that glass changes: the window shows it only once the item is
    // on screen, and a background picture makes it differ from place to
    // place and from one window size to another. Invisible but in place on
    // unselected tabs until the pointer rests there.
    close_->setInk([this] {
        if (!on_ && !hovering_) return QColor(Qt::transparent);
        return softOnGlass(this, ws_, ChromeColours::of(ws_), on_);
    });
    auto* block = new QHBoxLayout();
    block->setSpacing(5);
    block->addWidget(title_);
    block->addWidget(spinner_);
    // The tiles keep room above for the done dot; the row centres the
    // tiles themselves.
    row->addWidget(tiles_, 0, Qt::AlignVCenter);
    row->addLayout(block);
    row->addWidget(badge_);
    row->addWidget(close_);
    setFixedHeight(30);
    setAttribute(Qt::WA_Hover);
}

void TabItem::setTab(const Tab& tab, bool on, std::vector<std::string> agents, std::vector<NativeAgent> natives,
                     std::function<void()> select) {
    tab_ = tab;
    on_ = on;
    agents_ = std::move(agents);
    natives_ = std::move(natives);
    select_ = std::move(select);
    setObjectName(QString::fromStdString(tab.id));
    const ChromeColours c = ChromeColours::of(ws_);
    const TabTaskState state = ws_.taskState(tab_);
    tiles_->setTab(tab_);
    tiles_->setDone(state.done && !on_);
    static_cast<FadingTitle*>(title_)->set(tabTitle(ws_.metaRef(tab_.focus)), on_);
    spinner_->setColours(c.ink, c.inkSoft);
    spinner_->setVisible(tabSpins(state, agents_, natives_, ws_.metaLookup()));
    badge_->setVisible(agentCount() > 0);
    static_cast<AgentBadge*>(badge_)->set(agentCount());
    close_->followInk();
    // An open list follows the tab's agents. The parts repaint themselves
    // when they change; the item draws nothing of its own.
    if (popover_ && popover_->isVisible()) showAgents(true);
}

TabItem::~TabItem() { delete popover_.data(); }

bool TabItem::spinnerShown() const { return !spinner_->isHidden(); }

bool TabItem::doneDotShown() const { return tiles_->doneShown(); }

QString TabItem::agentText() const {
    return agentCount() > 0 ? QString::fromStdString(agentCountText(agentCount())) : QString();
}

namespace {

QColor pillShadow() { return QColor(0, 0, 0, 46 / 3); }

Rgba composedOver(const QColor& under, std::initializer_list<QColor> layers) {
    Rgba ground = rgbaOf(under);
    ground.alpha = 1;
    for (const QColor& layer : layers) ground = composited(rgbaOf(layer), ground);
    return ground;
}

}  // namespace

std::vector<QColor> backdropRangeUnder(const QWidget* w, const QColor& fallback) {
    // A window still being made has no backdrop to read.
    if (!w->isVisible()) return {fallback};
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* backdrop = dynamic_cast<WindowBackdrop*>(up)) {
            const QImage& image = backdrop->backdropImage();
            const qreal ratio = up->devicePixelRatioF();
            const QRect under =
                QRectF(QRectF(w->mapTo(up, QPoint(0, 0)), w->size()).topLeft() * ratio, QSizeF(w->size()) * ratio)
                    .toAlignedRect()
                    .intersected(image.rect());
            if (under.isEmpty()) break;
            // The strip's parts ask for the same few places at each paint
            // (a spinner's turn repaints its square of the strip): each is
            // read once for each backdrop drawn.
            using Key = std::tuple<qint64, int, int, int, int>;
            static std::map<Key, std::vector<QColor>> read;
            const Key key{image.cacheKey(), under.x(), under.y(), under.width(), under.height()};
            if (const auto it = read.find(key); it != read.end()) return it->second;
            if (read.size() > 64) read.clear();
            // Luminance grows with each channel's linear light: a table of
            // those orders the pixels without a power per pixel.
            static const std::array<double, 256> linearLight = [] {
                std::array<double, 256> t{};
                for (int i = 0; i < 256; ++i) t[std::size_t(i)] = relativeLuminance(Rgba{i / 255.0, 0, 0, 1}) / 0.2126;
                return t;
            }();
            const auto luminance = [&](QRgb px) {
                return 0.2126 * linearLight[std::size_t(qRed(px))] + 0.7152 * linearLight[std::size_t(qGreen(px))] +
                       0.0722 * linearLight[std::size_t(qBlue(px))];
            };
            QRgb darkest = image.pixel(under.topLeft()), lightest = darkest;
            double low = luminance(darkest), high = low;
            const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                                       image.format() == QImage::Format_ARGB32_Premultiplied
                                   ? image
                                   : image.convertToFormat(QImage::Format_ARGB32);
            for (int y = under.top(); y <= under.bottom(); ++y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
                for (int x = under.left(); x <= under.right(); ++x) {
                    const double l = luminance(line[x]);
                    if (l < low) std::tie(low, darkest) = std::pair(l, line[x]);
                    if (l > high) std::tie(high, lightest) = std::pair(l, line[x]);
                }
            }
            std::vector<QColor> range{QColor::fromRgb(darkest)};
            if (darkest != lightest) range.push_back(QColor::fromRgb(lightest));
            read.emplace(key, range);
            return range;
        }
    return {fallback};
}

QColor stripShade() { return QColor(0, 0, 0, 9); }

TabGlass TabGlass::of(const QWidget* w, const ChromeColours& c) {
    // One glass across the whole strip, whichever of its parts asks.
    const QWidget* strip = w;
    while (strip->parentWidget() && strip->objectName() != QLatin1String("tabStrip")) strip = strip->parentWidget();
    if (strip->objectName() != QLatin1String("tabStrip")) strip = w;
    const std::vector<QColor> unders = backdropRangeUnder(strip, c.background);
    TabGlass glass{unders.front(), c.ink.lightnessF() > 0.5, 1};
    if (!glass.dark) return glass;
    // White veils bring a dark ground towards a light ink: a theme whose
    // own text is faint (Solarized Dark's 4.75:1) keeps only as much of
    // them as leaves its titles readable, the selected one on its capsule
    // and the others at 0.8 on the strip, over whatever the backdrop shows
    // anywhere under the strip (a picture's light band under one tab).
    const Rgba ink = rgbaOf(c.ink);
    const auto reads = [&] {
        for (const QColor& under : unders) {
            TabGlass at = glass;
            at.under = under;
            const Rgba strip = rgbaOf(at.stripGround());
            const Rgba capsule = rgbaOf(at.selectedGround(c));
            if (contrastRatio(ink, capsule) < Theme::kLeastTextContrast ||
                contrastRatio(composited(Rgba{ink.red, ink.green, ink.blue, 0.8}, strip), strip) <
                    Theme::kLeastTextContrast)
                return false;
        }
        return true;
    };
    for (; glass.veil > 0; glass.veil -= 0.05)
        if (reads()) return glass;
    glass.veil = 0;
    return glass;
}

QColor TabGlass::stripVeil() const {
    return dark ? QColor(255, 255, 255, int(18 * veil)) : QColor(255, 255, 255, 110);
}

QColor TabGlass::capsuleVeil() const {
    return dark ? QColor(255, 255, 255, int(28 * veil)) : QColor(255, 255, 255, 150);
}

QColor TabGlass::stripGround() const { return qcolor(composedOver(under, {stripVeil(), stripShade()})); }

QColor TabGlass::selectedGround(const ChromeColours& c) const {
    return qcolor(composedOver(under, {stripVeil(), stripShade(), pillShadow(), capsuleVeil(),
                                       alpha(c.activeTab, 0.12)}));
}

void paintTabHighlight(QPainter& p, const QRectF& r, const ChromeColours& c, const TabGlass& glass) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    // A soft shadow one point down, then the glass and its rim.
    QPainterPath shadow;
    shadow.addRoundedRect(r.translated(0, 1), r.height() / 2, r.height() / 2);
    p.fillPath(shadow, pillShadow());
    p.fillPath(capsule, glass.capsuleVeil());
    p.fillPath(capsule, alpha(c.activeTab, 0.12));
    p.setPen(QPen(QColor(255, 255, 255, 56), 0.75));
    p.drawPath(capsule);
    p.restore();
}

QRectF TabItem::highlightRect() const { return QRectF(geometry()).adjusted(1, 1, -1, -2); }

void TabItem::enterEvent(QEnterEvent*) { setHovering(true); }

void TabItem::leaveEvent(QEvent*) { setHovering(false); }

void TabItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && select_) select_();
}

void TabItem::setHovering(bool hovering) {
    hovering_ = hovering;
    close_->followInk();
    updateAgents();
}

void TabItem::setOverAgents(bool over) {
    overAgents_ = over;
    updateAgents();
}

void TabItem::updateAgents() {
    const bool wanted = hovering_ || overAgents_;
    // Earlier checks stay scheduled; each acts only if the pointer still
    // agrees with what it was scheduled for.
    QTimer::singleShot(wanted ? kShowDelayMs : kHideDelayMs, this, [this, wanted] {
        const bool now = hovering_ || overAgents_;
        if (now != wanted) return;
        showAgents(now && agentCount() > 0);
    });
}

void TabItem::showAgents(bool shown) {
    if (!shown) {
        if (popover_) popover_->close();
        return;
    }
    // An open list is refilled in place: the pointer may be resting on it.
    if (!popover_) {
        popover_ = new AgentsPopover(*this);
        auto* column = new QVBoxLayout(popover_);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
    }
    QFrame* popover = popover_;
    auto* column = static_cast<QVBoxLayout*>(popover->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ChromeColours c = ChromeColours::of(ws_);
    popover->setStyleSheet(QStringLiteral("#agentsPopover { background: %1; border: 0.5px solid %2; border-radius: 10px; }")
                               .arg(c.background.name(), c.paneStroke.name(QColor::HexArgb)));
    auto* header = new QLabel(agentText(), popover);
    header->setObjectName("header");
    header->setTextFormat(Qt::PlainText);
    QFont f = header->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    header->setFont(f);
    setTextColour(header, c.inkSoft);
    column->addWidget(header);
    const SessionSnapshot* session = ws_.currentSession();
    const bool local = !session || !session->remote;
    const std::optional<std::string> head = local ? heads_.describe(ws_.metaRef(tab_.focus).pwd) : std::nullopt;
    const AgentFamily family(ws_.tabs(), ws_.metaLookup());
    addAgentRows(column, popover, ws_, heads_, agents_, natives_, family, ws_.peek(), head, local,
                 [this](const std::string& pane) {
                     if (popover_) popover_->close();
                     overAgents_ = false;
                     ws_.openPeek(pane);
                 });
    popover->setFixedWidth(280);
    popover->adjustSize();
    popover->move(mapToGlobal(QPoint((width() - popover->width()) / 2, height() + 4)));
    popover->show();
}

}  // namespace app
