/*
 * Draws a text in black on a clear off-screen image and returns the highest alpha found there as a
 * share of 255, keeping results in a static map without a lock, so callers must share one thread.
 */
#include "app/qt/config/glyph_strength.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>
#include <tuple>


namespace app {

double glyphStrength(const QString& text, const QFont& font, qreal scale) {
    // Texts and fonts repeat from one paint to the next: each is drawn once.
    using Key = std::tuple<QString, QString, qreal>;
    static std::map<Key, double> measured;
    const Key key{text, font.key(), scale};
    if (const auto it = measured.find(key); it != measured.end()) return it->second;
    const QFontMetricsF metrics(font);
    // Two spare points on each side match the text's offset of 2 below, and an empty text still
    // gets an image.
    const QSize size(int(std::ceil(metrics.horizontalAdvance(text))) + 4, int(std::ceil(metrics.height())) + 4);
    QImage drawn(size * scale, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(scale);
    drawn.fill(Qt::transparent);
    {
        QPainter p(&drawn);
        p.setFont(font);
        // Opaque ink on a clear ground makes a pixel's alpha its glyph coverage.
        p.setPen(Qt::black);
        p.drawText(QPointF(2, 2 + metrics.ascent()), text);
    }
    int strongest = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) strongest = std::max(strongest, qAlpha(line[x]));
    }
    // Nothing drawn (spaces alone) asks nothing of the ink.
    const double strength = strongest == 0 ? 1.0 : strongest / 255.0;
    // Emptied whole at 513 entries, before the new one goes in.
    if (measured.size() > 512) measured.clear();
    measured.emplace(key, strength);
    return strength;
}

GlyphsShown glyphsShown(const QString& text, const QFont& font, qreal scale, double least) {
    return GlyphsShown{glyphStrength(text, font, scale), least};
}

}  // namespace app
