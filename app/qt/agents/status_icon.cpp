#include "app/qt/agents/status_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "app/core/agents/status_glyphs.h"
#include "app/qt/widgets/glyph_clock.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/config/theme_colours.h"

namespace app {

void paintProgramTile(QPainter& p, const QRectF& r, const Program& program, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const auto colour = program.badge().color;
    QPainterPath tile;
    tile.addRoundedRect(r, r.width() * 0.28, r.height() * 0.28);
    // Every tile is filled, so the front one of a stack hides those behind.
    // Without a brand colour it takes the scheme's own: white where the ink
    // is light (the dark scheme), black otherwise, the glyph the opposite.
    const bool darkScheme = ink.lightnessF() > 0.5;
    const QColor fill = colour ? QColor::fromRgb(*colour) : darkScheme ? QColor(Qt::white) : QColor(Qt::black);
    p.fillPath(tile, fill);
    // The tile's faint shadow edge, then its white inner rim: together they
    // part a tile from the one behind it, whatever their colours.
    p.setPen(QPen(QColor(0, 0, 0, 46), 1));
    p.drawPath(tile);
    QPainterPath rim;
    rim.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.width() * 0.28 - 0.5, r.height() * 0.28 - 0.5);
    p.setPen(QPen(QColor(255, 255, 255, 64), 0.5));
    p.drawPath(rim);
    p.setPen(colour || !darkScheme ? QColor(Qt::white) : QColor(Qt::black));
    QFont f = p.font();
    f.setPixelSize(std::max(6, int(r.height() * 0.62)));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const std::string title = program.title();
    const QString letter = program.kind() == Program::Kind::shell ? QStringLiteral(">")
                           : title.empty()                        ? QString()
                                                                  : QString::fromStdString(title.substr(0, 1));
    p.drawText(r, Qt::AlignCenter, letter);
    p.restore();
}

namespace {

// The working dot's pulse: its opacity 1 → 0.35 → 1, once every 1.2 s, on the
// clock all glyphs share.
double pulseOpacity(qint64 ms) {
    const double phase = double(ms % 1200) / 1200;
    return phase < 0.5 ? 1 - 1.3 * phase : 0.35 + 1.3 * (phase - 0.5);
}

}  // namespace

StatusIcon::StatusIcon(StatusItem item, std::string fallback, int size, QColor softInk, QWidget* parent)
    : AnimatedGlyph(parent), item_(std::move(item)), size_(size), softInk_(softInk) {
    const auto dot = statusDotGeometry(size);
    setFixedSize(int(std::ceil(size + dot.overhang)), int(std::ceil(size + dot.overhang)));
    setToolTip(plainTooltip(statusTooltip(item_, fallback)));
}

bool StatusIcon::pulsing() const { return pulses() && GlyphClock::shared().animates(*this); }

QRect StatusIcon::dotRect() const {
    const auto dot = statusDotGeometry(size_);
    const double far = size_ + dot.overhang;
    // Whole pixels around the circle and its antialiased outline.
    return QRectF(far - dot.diameter, far - dot.diameter, dot.diameter, dot.diameter).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// The dot pulses only while it can be seen: an icon hidden with its row,
// its sidebar or its window wakes nothing up. Its slow change of opacity
// needs only every other frame of the clock.
void StatusIcon::showEvent(QShowEvent*) {
    if (pulses()) GlyphClock::shared().animate(*this, dotRect(), 2);
}

void StatusIcon::hideEvent(QHideEvent*) {
    if (pulses()) GlyphClock::shared().release(*this);
}

void StatusIcon::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    if (face_.isNull() || face_.devicePixelRatio() != ratio) {
        face_ = QPixmap(QSize(size_, size_) * ratio);
        face_.setDevicePixelRatio(ratio);
        face_.fill(Qt::transparent);
        QPainter p(&face_);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(0, 0, size_, size_);
        if (auto program = agentProgram(item_.record.app)) {
            paintProgramTile(p, square, *program, softInk_);
        } else {
            QPainterPath tile;
            tile.addRoundedRect(square.adjusted(0.25, 0.25, -0.25, -0.25), 0.28 * size_, 0.28 * size_);
            p.fillPath(tile, QColor(255, 255, 255, 60));
            p.setPen(QPen(QColor(255, 255, 255, 107), 0.5));
            p.drawPath(tile);
            QFont f = font();
            f.setPixelSize(std::max(5, int(0.56 * size_)));
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(softInk_);
            p.drawText(square, Qt::AlignCenter, symbolGlyph(fallbackSymbol(item_.record)));
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face_);
    if (pulsing()) keepBackdrop(dotRect(), *event);
    paintFrame(p, GlyphClock::now());
}

void StatusIcon::paintFrame(QPainter& p, qint64 now) {
    p.setRenderHint(QPainter::Antialiasing);
    const auto dot = statusDotGeometry(size_);
    const auto colour = statusDotColour(item_.record.state);
    const QPointF corner(size_ + dot.overhang, size_ + dot.overhang);
    const QRectF circle(corner.x() - dot.diameter, corner.y() - dot.diameter, dot.diameter, dot.diameter);
    if (pulsing()) p.setOpacity(pulseOpacity(now));
    p.setBrush(colour ? qcolor(*colour) : softInk_);
    p.setPen(QPen(QColor(255, 255, 255, 191), 0.5));
    p.drawEllipse(circle);
}

}  // namespace app
