#include "app/qt/workspace/tab_strip.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/core/agents/agent_family.h"
#include "app/core/workspace/tab_lists.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/workspace/sliding_highlight.h"
#include "app/qt/workspace/tab_motion.h"
#include "app/qt/workspace/tab_item.h"
#include "app/qt/workspace/workspace.h"

namespace app {

TabStrip::TabStrip(Workspace& ws, GitHeads& heads, QWidget* parent) : QWidget(parent), ws_(ws), heads_(heads) {
    auto* row = new QHBoxLayout(this);
    // 1 point inside the capsule, and room for the dividers between items.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    setObjectName("tabStrip");
    // As high as its tabs, centred in a taller bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    highlight_ = new SlidingHighlight(*this);
    refresh();
}

void TabStrip::refresh() {
    const std::vector<Tab>& tabs = ws_.tabs();
    const AgentFamily family(tabs, ws_.metaLookup());
    const int selected = ws_.selected();
    const std::vector<int> shown = stripTabs(family, selected);
    std::vector<std::string> tabIds;
    for (const Tab& tab : tabs) tabIds.push_back(tab.id);
    const std::string selectedId =
        selected >= 0 && std::size_t(selected) < tabs.size() ? tabs[std::size_t(selected)].id : "";
    const bool sameSession = !shownSession_.empty() && shownSession_ == ws_.sessionID();
    const ChromeColours colours = ChromeColours::of(ws_);
    const bool recoloured = colours.ink != drawnInk_ || colours.activeTab != drawnTab_;
    drawnInk_ = colours.ink;
    drawnTab_ = colours.activeTab;
    const bool selectionMoved = !sameSession || tabIds != tabIds_ || selectedId != selectedId_;
    if (!sameSession) {
        highlight_->settle();
    } else if (selectionMoved) {
        highlight_->glideFrom(highlightRect());
    }
    // Where each tab is drawn now, so the tabs that stay can slide from there.
    std::map<std::string, QPointF> drawnAt;
    if (sameSession && isVisible())
        for (const auto& [id, item] : items_) drawnAt[id] = QPointF(item->pos()) + tabOffset(*item);
    shownSession_ = ws_.sessionID();
    tabIds_ = std::move(tabIds);
    selectedId_ = selectedId;
    std::vector<std::string> order;
    for (int index : shown) order.push_back(tabs[std::size_t(index)].id);
    const std::vector<double> dividersBefore = std::move(dividers_);
    dividers_.clear();
    if (sameSession && order == order_) {
        // The same tabs in the same places (a status update): the items
        // follow, and the row is laid out again only if one changes size.
        for (std::size_t position = 0; position < shown.size(); ++position) {
            const int index = shown[position];
            const Tab& tab = tabs[std::size_t(index)];
            std::vector<std::string> agents = family.agents(tab);
            std::vector<NativeAgent> natives = family.natives(tab, agents);
            items_.at(tab.id)->setTab(tab, index == selected, std::move(agents), std::move(natives),
                                      [this, index] { ws_.selectTab(index); });
            dividers_.push_back(stripDividerOpacity(shown, position, selected));
        }
        // The strip itself draws only its capsule, the dividers and the
        // highlight: the items repaint what changed in them.
        if (dividers_ != dividersBefore || selectionMoved || recoloured) update();
        return;
    }
    order.clear();
    std::map<std::string, TabItem*> kept;
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    for (std::size_t position = 0; position < shown.size(); ++position) {
        const int index = shown[position];
        const Tab& tab = tabs[std::size_t(index)];
        TabItem* item = nullptr;
        if (auto it = items_.find(tab.id); it != items_.end()) {
            item = it->second;
            items_.erase(it);
        } else {
            item = new TabItem(ws_, heads_, this);
            // A strip that was empty appears whole, without fading items.
            if (sameSession && !order_.empty()) fadeInTab(*item);
        }
        std::vector<std::string> agents = family.agents(tab);
        std::vector<NativeAgent> natives = family.natives(tab, agents);
        item->setTab(tab, index == selected, std::move(agents), std::move(natives), [this, index] {
            ws_.selectTab(index);
        });
        item->show();
        row->addWidget(item);
        kept[tab.id] = item;
        order.push_back(tab.id);
        dividers_.push_back(stripDividerOpacity(shown, position, selected));
    }
    // Tabs that went fade out where they were, within a workspace; a
    // workspace switch replaces the strip at once.
    for (auto& [id, item] : items_) {
        if (drawnAt.count(id)) fadeOutTab(*item);
        else delete item;
    }
    items_ = std::move(kept);
    order_ = std::move(order);
    setVisible(!order_.empty());
    updateGeometry();
    if (!drawnAt.empty()) {
        // Place the tabs now, the strip at its new width, and draw each
        // one that stays where it was, sliding to its place.
        if (QWidget* bar = parentWidget(); bar && bar->layout()) bar->layout()->activate();
        row->activate();
        for (const auto& [id, item] : items_)
            if (auto it = drawnAt.find(id); it != drawnAt.end()) slideTab(*item, it->second - QPointF(item->pos()));
    }
    update();
}

QRectF TabStrip::highlightRect() const {
    for (const auto& [id, item] : items_)
        if (item->on()) return highlight_->rect(item->highlightRect());
    return {};
}

std::vector<TabItem*> TabStrip::items() const {
    std::vector<TabItem*> out;
    for (const std::string& id : order_) out.push_back(items_.at(id));
    return out;
}

void TabStrip::paintEvent(QPaintEvent* event) {
    const ChromeColours c = ChromeColours::of(ws_);
    const QRectF highlight = highlightRect();
    // The dividers sit in the spacing before each item after the first.
    const std::vector<TabItem*> shown = items();
    std::vector<std::pair<int, double>> dividers;
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (dividers_[i] > 0)
            dividers.emplace_back(shown[i]->x() + int(std::lround(tabOffset(*shown[i]).x())) - 1, dividers_[i]);
    // The capsule, highlight and dividers are drawn once into a picture that
    // each paint copies from: a spinner turning in a tab repaints its square
    // of the strip at every frame.
    const qreal ratio = devicePixelRatioF();
    const TabGlass glass = TabGlass::of(this, c);
    std::vector<double> key{double(width()), double(height()), ratio, double(c.ink.rgba()), double(c.activeTab.rgba()),
                            double(glass.under.rgba()), glass.veil,
                            highlight.x(), highlight.y(), highlight.width(), highlight.height()};
    for (const auto& [x, opacity] : dividers) key.insert(key.end(), {double(x), opacity});
    if (key != backdropKey_) {
        backdropKey_ = std::move(key);
        backdrop_ = QPixmap(size() * ratio);
        backdrop_.setDevicePixelRatio(ratio);
        backdrop_.fill(Qt::transparent);
        QPainter p(&backdrop_);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = c.ink.lightnessF() > 0.5;
        QPainterPath capsule;
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // Glass: a light veil, a faint shade, and a white rim.
        p.fillPath(capsule, glass.stripVeil());
        p.fillPath(capsule, stripShade());
        p.setPen(QPen(QColor(255, 255, 255, dark ? 40 : 153), 0.5));
        p.drawPath(capsule);
        if (!highlight.isNull()) paintTabHighlight(p, highlight, c, glass);
        for (const auto& [x, opacity] : dividers) {
            QColor line = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
            line.setAlphaF(opacity);
            p.fillRect(QRect(x, (height() - 16) / 2, 1, 16), line);
        }
    }
    QPainter p(this);
    for (const QRect& r : event->region())
        p.drawPixmap(r, backdrop_, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
}

}  // namespace app
