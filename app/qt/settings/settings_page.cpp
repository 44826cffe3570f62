/*
 * Lays out a settings page as one scrolling column and decides when its contents are read again.
 * Derived pages add their sections with `addSection`, which stacks them above a trailing stretch.
 * Hiding a page marks it stale, and the next show event then runs `load` before `refresh`, because
 * a page's `refresh` may fill controls from the lists that `load` gathers.
 */
#include "app/qt/settings/settings_page.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

// Only a page made under a parent that is not visible starts out stale. Without a parent, or under
// a visible one, the first show event reads nothing, so the initial values have to come from the
// constructor and a call to `refresh`.
SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent), stale_(parent && !parent->isVisible()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(14);
    column_->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!stale_) return;
    // Cleared before the virtual calls, so `loadsWhenShown` already answers false inside `load`
    // and `refresh`.
    stale_ = false;
    load();
    refresh();
}

void SettingsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stale_ = true;
}

QLabel* SettingsPage::caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QFormLayout* SettingsPage::addSection(const QString& header, const QString& footer) {
    auto* block = new QWidget;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(4);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, block);
        title->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        blockLayout->addWidget(title);
    }
    auto* group = new QFrame(block);
    group->setObjectName(QStringLiteral("settingsSection"));
    group->setFrameShape(QFrame::StyledPanel);
    group->setAutoFillBackground(true);
    group->setBackgroundRole(QPalette::Base);
    auto* form = new QFormLayout(group);
    form->setContentsMargins(12, 10, 12, 10);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    blockLayout->addWidget(group);
    if (!footer.isEmpty()) blockLayout->addWidget(caption(footer, block));
    // The last item is the stretch added by the constructor, so inserting at `count() - 1` keeps
    // it at the bottom. The first section sees a count of 1 and goes to index 0, the second sees 2
    // and goes to index 1. Inserting also gives the block its parent.
    column_->insertWidget(column_->count() - 1, block);
    return form;
}

}  // namespace app
