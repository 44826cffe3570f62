#include "tervix/view/find/terminal_find_bar_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

namespace tervix {

namespace {

constexpr double kCornerRadius = 8;

QToolButton* makeButton(QWidget* parent, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    // The keyboard stays in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton* makeButton(QWidget* parent, const QIcon& icon, const QString& tooltip) {
    QToolButton* button = makeButton(parent, tooltip);
    button->setIcon(icon);
    return button;
}

QToolButton* makeOptionButton(QWidget* parent, const QString& title, const QString& tooltip) {
    QToolButton* button = makeButton(parent, tooltip);
    button->setText(title);
    button->setCheckable(true);
    // Small, like the bar's other controls.
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

QIcon themed(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(QString::fromLatin1(name), widget->style()->standardIcon(fallback));
}

}  // namespace

TerminalFindBarView::TerminalFindBarView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(QStringLiteral("Find"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(200);
    searchField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    searchField_->installEventFilter(this);

    previousButton_ = makeButton(this, themed("go-up", QStyle::SP_ArrowUp, this),
                                 QStringLiteral("Previous"));
    nextButton_ = makeButton(this, themed("go-down", QStyle::SP_ArrowDown, this),
                             QStringLiteral("Next"));
    closeButton_ = makeButton(this, themed("window-close", QStyle::SP_TitleBarCloseButton, this),
                              QStringLiteral("Close"));
    caseSensitiveButton_ =
        makeOptionButton(this, QStringLiteral("Aa"), QStringLiteral("Case Sensitive"));
    regexButton_ = makeOptionButton(this, QStringLiteral(".*"), QStringLiteral("Regex"));
    wholeWordButton_ = makeOptionButton(this, QStringLiteral("Word"), QStringLiteral("Whole Word"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    for (QWidget* w : std::initializer_list<QWidget*>{searchField_, previousButton_, nextButton_,
                                                      caseSensitiveButton_, regexButton_,
                                                      wholeWordButton_, closeButton_})
        row->addWidget(w, 0, Qt::AlignVCenter);

    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onSearchChanged) onSearchChanged(text.toStdString());
    });
    connect(previousButton_, &QToolButton::clicked, this, [this] {
        if (onFindPrevious) onFindPrevious();
    });
    connect(nextButton_, &QToolButton::clicked, this, [this] {
        if (onFindNext) onFindNext();
    });
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    for (QToolButton* option : {caseSensitiveButton_, regexButton_, wholeWordButton_})
        connect(option, &QToolButton::toggled, this, [this] { optionChanged(); });
}

SearchOptions TerminalFindBarView::options() const {
    return {caseSensitiveButton_->isChecked(), regexButton_->isChecked(),
            wholeWordButton_->isChecked()};
}

std::string TerminalFindBarView::text() const { return searchField_->text().toStdString(); }

void TerminalFindBarView::searchFieldAction(bool shift) {
    if (shift) {
        if (onFindPrevious) onFindPrevious();
    } else if (onFindNext) {
        onFindNext();
    }
}

void TerminalFindBarView::optionChanged() {
    if (onOptionsChanged) onOptionsChanged(options());
}

bool TerminalFindBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            searchFieldAction(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (onClose) onClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalFindBarView::paintEvent(QPaintEvent*) {
    // A rounded panel in the window colour, standing off the terminal by a
    // hairline edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                         kCornerRadius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(240);
    painter.fillPath(panel, fill);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(panel);
}

}  // namespace tervix
