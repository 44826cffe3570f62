/*
 * Lists the hidden panes of one session as a column of flat buttons, and takes up no room when
 * there are none. The rows are rebuilt from the workspace's sessions at each refresh. A click
 * floats the pane, and a context menu floats, docks or closes it; each action first makes this
 * list's session the selected one, then hands the pane's id to the workspace. The actions leave
 * the rows alone: they change at the next refresh.
 */
#include "app/qt/workspace/hidden_panes.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/config/theme.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {

HiddenPanes::HiddenPanes(Workspace& ws, std::string session, QWidget* parent)
    : QWidget(parent), ws_(ws), session_(std::move(session)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(2);
    // Comes after the layout is made, since refresh fetches it through layout().
    refresh();
}

void HiddenPanes::selectWorkspace() {
    if (ws_.sessionID() != session_) ws_.selectSession(session_);
}

void HiddenPanes::showFloating(const std::string& pane) {
    selectWorkspace();
    ws_.floatPane(pane, std::nullopt, session_);
}

void HiddenPanes::dockInCurrentTab(const std::string& pane) {
    selectWorkspace();
    // Read after the switch of session, so the pane docks beside the last pane of the tab then
    // current; a tab without panes passes an empty target.
    const auto panes = ws_.tab().layout.panes();
    ws_.dock(pane, panes.empty() ? std::string() : panes.back(), Axis::horizontal);
}

void HiddenPanes::closePane(const std::string& pane) {
    selectWorkspace();
    ws_.close(pane);
}

void HiddenPanes::refresh() {
    QLayout* column = layout();
    // takeAt hands over the item, so both it and its widget are deleted here. The closing stretch
    // has no widget, and deleting null does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::vector<std::string> hidden;
    for (const SessionSnapshot* s : ws_.sessions())
        if (s->sessionID == session_ && s->hidden) hidden = *s->hidden;
    setVisible(!hidden.empty());
    if (hidden.empty()) return;

    const ChromeColours c = ChromeColours::of(ws_);
    const QColor soft = c.inkSoft;
    auto* title = new QLabel(symbolGlyph("eye.slash") + QStringLiteral(" Hidden"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(soft.name(QColor::HexArgb)));
    column->addWidget(title);
    for (const std::string& pane : hidden) {
        const PaneMeta meta = ws_.meta(pane);
        auto* row = new QPushButton(QString::fromStdString(meta.label.value_or(meta.title)), this);
        row->setObjectName(QString::fromStdString(pane));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 4px; color: %1;")
                               .arg(c.ink.name(QColor::HexArgb)));
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The id is captured by value: the list it comes from is gone once refresh returns.
        connect(row, &QPushButton::clicked, this, [this, pane] { showFloating(pane); });
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, pane](const QPoint& at) {
            // The window's menu, not the row's: the row's style sheet would
            // give the menu the theme's ink on the desktop's ground.
            QMenu menu(row->window());
            menu.setPalette(row->window()->palette());
            menu.addAction(QStringLiteral("Show Floating"), this, [this, pane] { showFloating(pane); });
            menu.addAction(QStringLiteral("Dock in Current Tab"), this, [this, pane] { dockInCurrentTab(pane); });
            menu.addSeparator();
            menu.addAction(QStringLiteral("Close Pane"), this, [this, pane] { closePane(pane); });
            menu.exec(row->mapToGlobal(at));
        });
        column->addWidget(row);
    }
    // QLayout itself has no addStretch; the cast holds because the constructor installs a
    // QVBoxLayout. The stretch takes the spare height, keeping the rows at the top.
    static_cast<QVBoxLayout*>(column)->addStretch(1);
}

}  // namespace app
