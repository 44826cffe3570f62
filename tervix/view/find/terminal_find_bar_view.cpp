/*
 * Builds the find panel's controls, lays them out by hand in one row and turns clicks, edits and
 * keys into callbacks. Layout runs on every resize and works from two lists of the same six
 * buttons, one in display order and one in the order they are given up. Size hints use the same
 * insets and spacing as the layout, so a bar given its hinted width shows everything. Painting
 * covers only the rounded panel behind the controls.
 */
#include "tervix/view/find/terminal_find_bar_view.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace tervix {

namespace {

constexpr double kCornerRadius = 8;
constexpr int kInsetX = 8;
constexpr int kInsetY = 6;
constexpr int kSpacing = 6;
// The field's full width, and the least it keeps before buttons go.
constexpr int kFieldWidth = 200;
constexpr int kFieldMinimum = 80;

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

// The desktop's icon theme is tried first; where it lacks the name, the widget style's standard
// icon is used.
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
    // toggled also fires when code calls setChecked(), so options set that way reach the callback
    // just as clicks do.
    for (QToolButton* option : {caseSensitiveButton_, regexButton_, wholeWordButton_})
        connect(option, &QToolButton::toggled, this, [this] { optionChanged(); });
}

std::array<QToolButton*, TerminalFindBarView::kButtons> TerminalFindBarView::buttonsInRow() const {
    // layoutRow() finds each button's visibility flag by its place here, so every button it may
    // drop has to be in this list.
    return {previousButton_, nextButton_, caseSensitiveButton_, regexButton_, wholeWordButton_,
            closeButton_};
}

QSize TerminalFindBarView::sizeHint() const {
    // With six buttons 24 wide the width comes to 16 + 200 + 6 * (6 + 24) = 396.
    int width = 2 * kInsetX + kFieldWidth;
    int height = searchField_->sizeHint().height();
    for (QToolButton* b : buttonsInRow()) {
        width += kSpacing + b->sizeHint().width();
        height = std::max(height, b->sizeHint().height());
    }
    return {width, height + 2 * kInsetY};
}

QSize TerminalFindBarView::minimumSizeHint() const {
    // Room for the smallest field and the close button alone: with a 24 wide button, 16 + 80 + 6 +
    // 24 = 126.
    return {2 * kInsetX + kFieldMinimum + kSpacing + closeButton_->sizeHint().width(),
            sizeHint().height()};
}

void TerminalFindBarView::resizeEvent(QResizeEvent*) { layoutRow(); }

void TerminalFindBarView::layoutRow() {
    const auto row = buttonsInRow();
    // Which buttons go first when the row has not the room.
    const std::array dropped{wholeWordButton_, regexButton_, caseSensitiveButton_,
                             previousButton_, nextButton_, closeButton_};
    std::array<bool, kButtons> shown;
    shown.fill(true);
    const auto widthWith = [&](int field) {
        int total = 2 * kInsetX + field;
        for (std::size_t i = 0; i < kButtons; ++i)
            if (shown[i]) total += kSpacing + row[i]->sizeHint().width();
        return total;
    };
    // Drops one button at a time until the rest fit with the smallest field. With 24 wide buttons,
    // all six need 276; in a bar of 250 Word goes, the other five need 246 and the loop stops. At
    // 100 only Close is left: it is measured against no field at all, 46, and stays.
    for (QToolButton* button : dropped) {
        // The close button goes only when not even it fits beside the field.
        const int field = button == closeButton_ ? 0 : kFieldMinimum;
        if (widthWith(field) <= width()) break;
        // Turns the drop order into the display index that shown uses.
        shown[std::size_t(std::find(row.begin(), row.end(), button) - row.begin())] = false;
    }
    // Positions are worked out left to right and mirrored by visualRect() in a right-to-left
    // layout. An item taller than the bar is cut to the bar's height.
    const auto placeCentred = [&](QWidget* w, int x, int itemWidth) {
        const int h = std::min(height(), w->sizeHint().height());
        w->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                          QRect(x, (height() - h) / 2, itemWidth, h)));
    };
    // The field takes all that the shown buttons leave: in the 250 wide bar with five of them, 250
    // - 166 = 84. It is 0 when even the insets do not fit.
    const int field = std::max(0, width() - widthWith(0));
    placeCentred(searchField_, kInsetX, field);
    int x = kInsetX + field;
    for (std::size_t i = 0; i < kButtons; ++i) {
        row[i]->setVisible(shown[i]);
        if (!shown[i]) continue;
        const int itemWidth = row[i]->sizeHint().width();
        placeCentred(row[i], x + kSpacing, itemWidth);
        x += kSpacing + itemWidth;
    }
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
            // Ends the key's journey here; passed on, the field could leave it to its parents, the
            // bar and then the view.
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
    // The half pixel inset puts the one pixel pen on pixel centres, so the edge is sharp and not
    // clipped by the widget's bounds.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                         kCornerRadius);
    QColor fill = palette().color(QPalette::Window);
    // About 94% opaque (240 of 255), so a little of the terminal shows through.
    fill.setAlpha(240);
    painter.fillPath(panel, fill);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(panel);
}

}  // namespace tervix
