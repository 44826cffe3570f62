#include "app/qt/widgets/spinner.h"

#include <QPainter>
#include <QPixmap>

#include <vector>

#include "app/qt/widgets/glyph_clock.h"

namespace app {

Spinner::Spinner(QColor ink, QColor softInk, QWidget* parent) : AnimatedGlyph(parent), ink_(ink), soft_(softInk) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::setColours(QColor ink, QColor softInk) {
    if (ink == ink_ && softInk == soft_) return;
    ink_ = ink;
    soft_ = softInk;
    update();
}

bool Spinner::spinning() const { return GlyphClock::shared().animates(*this); }

// A spinner hidden with its row, its bar or its window stops repainting.
void Spinner::showEvent(QShowEvent*) { GlyphClock::shared().animate(*this); }

void Spinner::hideEvent(QHideEvent*) { GlyphClock::shared().release(*this); }

namespace {

// The turn is drawn once per size, colours and pixel ratio, one picture per
// frame of the glyph clock in a strip; a spinner then only copies the
// picture of the moment instead of stroking its arc at every frame.
constexpr int kFramesPerTurn = 1000 / GlyphClock::kFrameMs;

struct Turn {
    QSize size;
    QRgb ink = 0, soft = 0;
    qreal ratio = 1;
    QPixmap strip;
};

QPixmap drawTurn(QSize size, QColor ink, QColor soft, qreal ratio) {
    QPixmap strip(QSize(size.width() * kFramesPerTurn, size.height()) * ratio);
    strip.setDevicePixelRatio(ratio);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(size.width(), size.height());
    QColor track = soft;
    track.setAlphaF(track.alphaF() * 0.2);
    for (int frame = 0; frame < kFramesPerTurn; ++frame) {
        const QRectF circle(frame * size.width() + (size.width() - side) / 2 + 1.8,
                            (size.height() - side) / 2 + 1.8, side - 3.6, side - 3.6);
        p.resetTransform();
        p.setPen(QPen(track, 1.6));
        p.drawEllipse(circle);
        p.translate(circle.center());
        p.rotate(360.0 * frame / kFramesPerTurn);
        p.translate(-circle.center());
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock; the arc starts
        // at twelve and covers 35 % of the circle clockwise.
        p.drawArc(circle, 90 * 16, int(-0.35 * 360 * 16));
    }
    return strip;
}

const QPixmap& turnFor(QSize size, QColor ink, QColor soft, qreal ratio) {
    // A few sizes and colour schemes are ever shown at once.
    static std::vector<Turn> turns;
    for (const Turn& t : turns)
        if (t.size == size && t.ink == ink.rgba() && t.soft == soft.rgba() && t.ratio == ratio) return t.strip;
    if (turns.size() >= 8) turns.erase(turns.begin());
    turns.push_back({size, ink.rgba(), soft.rgba(), ratio, drawTurn(size, ink, soft, ratio)});
    return turns.back().strip;
}

}  // namespace

void Spinner::paintEvent(QPaintEvent* event) {
    keepBackdrop(rect(), *event);
    QPainter p(this);
    paintFrame(p, GlyphClock::now());
}

void Spinner::paintFrame(QPainter& p, qint64 now) {
    const int frame = int(now % 1000) * kFramesPerTurn / 1000;
    const qreal ratio = devicePixelRatioF();
    const QPixmap& strip = turnFor(size(), ink_, soft_, ratio);
    p.drawPixmap(QPointF(0, 0), strip, QRectF(QPointF(frame * width() * ratio, 0), QSizeF(size()) * ratio));
}

}  // namespace app
