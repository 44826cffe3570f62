#include "app/qt/widgets/bar_controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/core/agents/status_glyphs.h"
#include "app/core/config/theme.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/glyph_strength.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/widgets/resting_pointer.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/workspace/workspace.h"

namespace app {

SymbolButton::SymbolButton(const std::string& symbol, const QString& help, int side, bool light,
                           std::function<void()> action, QWidget* parent)
    : QToolButton(parent), hover_(new RestingHover(*this)) {
    setSymbol(symbol);
    setToolTip(help);
    setAutoRaise(true);
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(light ? QFont::Light : QFont::Normal);
    setFont(f);
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
}

void SymbolButton::setSymbol(const std::string& symbol) {
    symbol_ = symbol;
    setText(symbolGlyph(symbol));
}

void SymbolButton::setColour(const QColor& colour) {
    if (colour == colour_ && !ink_) return;
    ink_ = nullptr;
    colour_ = colour;
    update();
}

void SymbolButton::setInk(std::function<QColor()> ink) {
    ink_ = std::move(ink);
    update();
}

void SymbolButton::followInk() {
    if (colour() != drawnInk_) update();
}

QColor SymbolButton::colour() const {
    if (ink_) return ink_();
    return colour_.isValid() ? colour_ : palette().color(QPalette::ButtonText);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawnInk_ = colour();
    // Asked as it is drawn: a button moved or uncovered under a resting
    // pointer is drawn again, though the toolkit tells it nothing. One
    // hidden by a clear ink (a tab's until the pointer is on the tab) shows
    // no mark either.
    if (drawnInk_.alpha() > 0 && hover_->drawn()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(128, 128, 128, 40));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setPen(drawnInk_);
    p.drawText(rect(), Qt::AlignCenter, text());
}

SymbolButton* iconButton(const std::string& symbol, const QString& help,
                         std::function<void()> action, QWidget* parent) {
    return new SymbolButton(symbol, help, 24, true, std::move(action), parent);
}

SymbolButton* barButton(const std::string& symbol, const QString& help,
                        std::function<void()> action, QWidget* parent) {
    return new SymbolButton(symbol, help, 28, false, std::move(action), parent);
}

namespace {

// A row's label is at most `maxWidth` wide; a column's takes the column's
// width and wraps.
QLabel* statusLabel(BarStatus::Shape shape, int maxWidth, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("statusText");
    label->setTextFormat(Qt::PlainText);
    if (shape == BarStatus::Shape::row) {
        label->setMaximumWidth(maxWidth);
    } else {
        label->setWordWrap(true);
        // Wrapped at any character when a word (a path) is wider than the column.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    return label;
}

// In a row: one line within the label's width, a text of several lines
// (the configuration file's unusable lines) joined by "; ", cut at its end
// with an ellipsis. In a column: the whole text. Either way the tooltip
// holds the whole text, a line to each of its lines, wrapped to a readable
// width.
void showText(BarStatus::Shape shape, QLabel* label, const std::optional<std::string>& text) {
    label->setVisible(text.has_value());
    if (!text) return;
    const QString full = QString::fromStdString(*text);
    label->setToolTip(wrappedPlainTooltip(full));
    if (shape == BarStatus::Shape::column) {
        // A zero-width space after each separator gives long paths places to break.
        QString breakable = full;
        breakable.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
        label->setText(breakable);
        return;
    }
    QString line = full;
    line.replace(QLatin1Char('\n'), QStringLiteral("; "));
    label->setText(label->fontMetrics().elidedText(line, Qt::ElideRight, label->maximumWidth()));
}

}  // namespace

BarStatus::BarStatus(Workspace& ws, DaemonClient& daemon, QWidget* parent, Shape shape)
    : QWidget(parent), ws_(ws), daemon_(daemon), shape_(shape) {
    QBoxLayout* row = shape == Shape::row ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                          : new QVBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(shape == Shape::row ? 8 : 4);
    error_ = statusLabel(shape, 260, this);
    // The notice, and beside it the button that dismisses a notice kept
    // until the person has seen it.
    noticeBox_ = new QWidget(this);
    auto* noticeRow = new QHBoxLayout(noticeBox_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(2);
    notice_ = statusLabel(shape, 320, noticeBox_);
    dismiss_ = iconButton(
        "xmark", QStringLiteral("Dismiss"), [this] { ws_.dismissNotice(); }, noticeBox_);
    dismiss_->setObjectName("dismissNotice");
    noticeRow->addWidget(notice_, shape == Shape::row ? 0 : 1);
    noticeRow->addWidget(dismiss_, 0, shape == Shape::row ? Qt::AlignVCenter : Qt::AlignTop);
    capsule_ = new QWidget(this);
    capsule_->setObjectName("capsule");
    // In the sidebar's narrow column it grows to hold a second line.
    if (shape == Shape::row)
        capsule_->setFixedHeight(28);
    else
        capsule_->setMinimumHeight(28);
    // In the sidebar's narrow column "Reconnect" goes under the text rather
    // than cutting it.
    auto* c = new QGridLayout(capsule_);
    const int side = shape == Shape::row ? 12 : 8;
    const int top = shape == Shape::row ? 0 : 4;
    c->setContentsMargins(side, top, side, top);
    c->setHorizontalSpacing(6);
    c->setVerticalSpacing(0);
    auto* warn = new QLabel(symbolGlyph("exclamationmark.triangle.fill"), capsule_);
    warn->setStyleSheet(
        QStringLiteral("color: %1;").arg(qcolor(*statusDotColour("blocked")).name()));
    auto* text = new QLabel(QStringLiteral("Daemon disconnected"), capsule_);
    text->setObjectName("capsuleText");
    text->setTextFormat(Qt::PlainText);
    auto* reconnect = new QPushButton(QStringLiteral("Reconnect"), capsule_);
    reconnect->setObjectName("capsuleLink");
    reconnect->setFlat(true);
    reconnect->setCursor(Qt::PointingHandCursor);
    connect(reconnect, &QPushButton::clicked, this, [this] { daemon_.start(); });
    c->addWidget(warn, 0, 0);
    c->addWidget(text, 0, 1);
    if (shape == Shape::row)
        c->addWidget(reconnect, 0, 2);
    else
        c->addWidget(reconnect, 1, 1, Qt::AlignLeft);
    row->addWidget(error_);
    row->addWidget(noticeBox_);
    row->addWidget(capsule_, 0, shape == Shape::row ? Qt::Alignment() : Qt::AlignLeft);
    connect(&daemon_, &DaemonClient::downChanged, this, [this] { refresh(); });
    refresh();
}

void BarStatus::refresh() {
    const ChromeColours c = ChromeColours::of(ws_);
    const QColor soft = c.inkSoft;
    // Only the labels themselves: a tooltip takes the style sheet of the
    // widget it is shown for, and the soft ink is unreadable on its yellow.
    const QString style =
        QStringLiteral("#statusText { color: %1; }").arg(soft.name(QColor::HexArgb));
    // Setting the same style sheet again still repolishes the labels.
    if (error_->styleSheet() != style) {
        error_->setStyleSheet(style);
        notice_->setStyleSheet(style);
    }
    dismiss_->setColour(soft);
    // The capsule's text is the bar's soft ink, and its glass is the
    // opposite of that ink: white glass under a dark theme's light ink (or a
    // dark desktop's) was unreadable.
    const bool lightInk = qGray(soft.rgb()) > 128;
    const QColor capsuleInk =
        c.on(soft, {lightInk ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 150)});
    const QString capsuleStyle =
        QStringLiteral(
            "#capsule { background: %1; border: 0.5px solid rgba(255,255,255,153); "
            "border-radius: 14px; } #capsuleText { color: %2; } "
            "#capsuleLink { color: %3; border: none; text-align: left; padding: 0; }")
            .arg(lightInk ? QStringLiteral("rgba(0,0,0,110)")
                          : QStringLiteral("rgba(255,255,255,150)"),
                 capsuleInk.name(QColor::HexArgb),
                 lightInk ? QStringLiteral("#8cb4ff") : QStringLiteral("palette(link)"));
    if (capsule_->styleSheet() != capsuleStyle) capsule_->setStyleSheet(capsuleStyle);
    showText(shape_, error_, daemon_.down() ? std::nullopt : ws_.commandError());
    showText(shape_, notice_, ws_.notice());
    dismiss_->setVisible(ws_.notice() && ws_.noticeDismissable());
    noticeBox_->setVisible(ws_.notice().has_value());
    capsule_->setVisible(daemon_.down());
}

QString BarStatus::shownText() const {
    QStringList shown;
    for (const QLabel* label : {error_, notice_})
        if (!label->isHidden() && !label->parentWidget()->isHidden())
            shown << label->text().remove(QChar(0x200b));
    return shown.join(QLatin1Char('\n'));
}

SymbolButton* paletteButton(Workspace& ws, QWidget* parent) {
    return barButton(
        "command", QStringLiteral("Command Palette (Ctrl+Shift+P)"),
        [&ws] {
            ws.setSessionPickerOpen(false);
            ws.setPaletteOpen(!ws.paletteOpen());
        },
        parent);
}

WorkspacePickerButton::WorkspacePickerButton(Workspace& ws, QWidget* parent)
    : QToolButton(parent), ws_(ws) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Switch Workspace"));
    connect(this, &QToolButton::clicked, this, [this] {
        ws_.setPaletteOpen(false);
        ws_.setSessionPickerOpen(!ws_.sessionPickerOpen());
    });
}

std::string WorkspacePickerButton::shownNow() const {
    const bool dark = showsDark(ws_);
    const SessionSnapshot* session = ws_.currentSession();
    const ChromeColours c = ChromeColours::of(ws_);
    return ws_.name() + '\n' + ws_.hostLabel() + '\n' + std::to_string(int(dark)) + '\n' +
           std::to_string(c.ink.rgba()) + '\n' + std::to_string(c.inkSoft.rgba()) + '\n' +
           (session && session->remote ? session->remote->hostname : std::string());
}

void WorkspacePickerButton::refresh() {
    // Most store changes leave what the button shows as it is.
    std::string shown = shownNow();
    if (shown == shown_) return;
    shown_ = std::move(shown);
    updateGeometry();
    update();
}

QSize WorkspacePickerButton::sizeHint() const {
    QFont title = font();
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    const int w = QFontMetrics(title).horizontalAdvance(QString::fromStdString(ws_.name()));
    QFont small = font();
    small.setPixelSize(10);
    const int w2 = QFontMetrics(small).horizontalAdvance(QString::fromStdString(ws_.hostLabel()));
    return QSize(14 + 7 + std::max(w, w2) + 8, 36);
}

// Its texts and glyph are laid out and drawn again only when they change
// (a colour glyph is decoded on every layout); a repaint of what lies under
// the bar copies the kept image.
void WorkspacePickerButton::paintEvent(QPaintEvent* event) {
    const Look look{shownNow(), size(), devicePixelRatioF(), font()};
    const QImage& image =
        drawing_.image(look, look.size, look.scale, [this](QPainter& p) { paintContent(p); });
    QPainter p(this);
    copyRegion(p, event->region(), image);
}

void WorkspacePickerButton::paintContent(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const ChromeColours c = ChromeColours::of(ws_);
    const QColor soft = c.inkSoft;
    QFont icon = font();
    icon.setPixelSize(12);
    p.setFont(icon);
    p.setPen(soft);
    const SessionSnapshot* session = ws_.currentSession();
    const QRectF slot(0, (height() - 14) / 2, 14, 14);
    if (session && session->remote) {
        // The host's program glyph, a tile that fits the slot (a word such
        // as "SSH" would not).
        const Program program(session->remote->isKali() ? Program::Kind::kali
                              : session->remote->hostname.rfind("192.168.64.", 0) == 0
                                  ? Program::Kind::vm
                                  : Program::Kind::ssh);
        paintProgramTile(p, slot, program, soft);
    } else {
        p.drawText(slot, Qt::AlignCenter, symbolGlyph("laptopcomputer"));
    }
    QFont title = font();
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(c.ink);
    const int x = 21;
    p.drawText(QRect(x, height() / 2 - 16, width() - x, 17), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(ws_.name()));
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    // Ten pixels show less of their ink than it has.
    const QString host = QString::fromStdString(ws_.hostLabel());
    p.setPen(inkOn(qcolor(Theme::inkSoft(Theme::state(), showsDark(ws_))), c.grounds,
                   glyphsShown(host, small, devicePixelRatioF())));
    p.drawText(QRect(x, height() / 2 + 1, width() - x, 14), Qt::AlignLeft | Qt::AlignVCenter, host);
}

}  // namespace app
