/*
 * Carries out canvas calls on a QPainter that works in points, converting colours, paths and pens
 * to Qt's types on the way. Text goes through GlyphImageCache, which looks for a tinted image
 * first, then for the glyph's coverage, and rasterises only when both are missing. drawGlyphs then
 * places each image by its bearings, on whole device pixels where the transform allows it.
 */
#include "tervix/render/qpainter_canvas.h"

#include <QPainterPath>

#include <cmath>
#include <cstring>

#include "tervix/render/font_face.h"

namespace tervix::render {

namespace {


QColor qcolor(FrameColor c) { return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                                   static_cast<float>(c.blue), static_cast<float>(c.alpha)); }

QPainterPath qpath(const Path& path) {
    QPainterPath out;
    for (const Path::Element& e : path.elements()) {
        const FramePoint* p = e.points;
        switch (e.op) {
            case Path::Op::moveTo:
                out.moveTo(p[0].x, p[0].y);
                break;
            case Path::Op::lineTo:
                out.lineTo(p[0].x, p[0].y);
                break;
            case Path::Op::cubicTo:
                out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case Path::Op::close:
                out.closeSubpath();
                break;
            case Path::Op::ellipse:
                out.addEllipse(QRectF(p[0].x, p[0].y, p[1].x, p[1].y));
                break;
        }
    }
    return out;
}

}  // namespace

template <typename Value>
Value* GlyphImageCache::Generations<Value>::find(const Key& key) {
    if (auto it = young_.find(key); it != young_.end()) return &it->second.value;
    auto it = old_.find(key);
    if (it == old_.end()) return nullptr;
    // The weight is copied and the value moved out before the erase, which ends the iterator. The
    // erase comes before insert, since insert may replace the whole old map.
    const std::size_t weight = it->second.weight;
    Value value = std::move(it->second.value);
    old_.erase(it);
    return &insert(key, std::move(value), weight);
}

template <typename Value>
Value& GlyphImageCache::Generations<Value>::insert(const Key& key, Value value, std::size_t weight) {
    // With a limit of 8192 and weights of 1, the 8193rd entry turns the full young map into the
    // old one, dropping what was still in the old, and starts a new young map. The check for an
    // empty map lets a single value heavier than the limit be kept.
    if (youngWeight_ + weight > limit_ && !young_.empty()) {
        old_ = std::move(young_);
        young_.clear();
        youngWeight_ = 0;
    }
    // Call this only after find has missed: a key already in the young map would have its weight
    // counted twice.
    youngWeight_ += weight;
    return young_.insert_or_assign(key, Kept{std::move(value), weight}).first->second.value;
}

GlyphImageCache::Entry GlyphImageCache::tinted(const GlyphBitmap& bm, FrameColor color) const {
    Entry entry;
    entry.left = bm.left;
    entry.top = bm.top;
    entry.pixelScale = bm.pixelScale;
    // A glyph without pixels, such as a space, gives a null image. It is cached like the others,
    // and drawGlyphs skips it.
    if (bm.width <= 0 || bm.height <= 0) return entry;
    QImage image(bm.width, bm.height, QImage::Format_ARGB32_Premultiplied);
    if (bm.color) {
        for (int y = 0; y < bm.height; ++y)
            std::memcpy(image.scanLine(y), &bm.pixels[static_cast<std::size_t>(y) * bm.width * 4],
                        static_cast<std::size_t>(bm.width) * 4);
    } else {
        const std::uint32_t argb = argb32(color);
        const unsigned a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        for (int y = 0; y < bm.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < bm.width; ++x) {
                const unsigned cov = bm.pixels[static_cast<std::size_t>(y) * bm.width + x];
                // Scales the alpha by the coverage, then each channel by that result, as the
                // premultiplied format needs; adding 127 rounds to nearest. An opaque colour with
                // red 200 at coverage 128 gives alpha 128 and red 100.
                const unsigned pa = (a * cov + 127) / 255;
                row[x] = pa << 24 | ((r * pa + 127) / 255) << 16 | ((g * pa + 127) / 255) << 8 |
                         ((b * pa + 127) / 255);
            }
        }
    }
    entry.image = std::move(image);
    return entry;
}

const GlyphImageCache::Entry& GlyphImageCache::get(const FontFace& face, std::uint32_t glyph,
                                                   double pixelSize, FrameColor color) {
    // Sizes are keyed in 64ths of a pixel, so 13.5 becomes 864 and sizes closer than that share an
    // image.
    const std::int32_t size64 = static_cast<std::int32_t>(std::lround(pixelSize * 64));
    if (face.isColor()) {
        // Colour glyphs ignore the text colour, so their key holds 0 and one image serves every
        // colour.
        const Key key{face.id(), glyph, size64, 0u};
        if (Entry* kept = colour_.find(key)) return *kept;
        Entry entry = tinted(face.rasterize(glyph, pixelSize), color);
        // Counting the entry itself gives glyphs with a null image a weight too, so they also use
        // up the budget.
        const std::size_t bytes = static_cast<std::size_t>(entry.image.sizeInBytes()) + sizeof(Entry);
        return colour_.insert(key, std::move(entry), bytes);
    }
    const Key key{face.id(), glyph, size64, argb32(color)};
    if (Entry* kept = entries_.find(key)) return *kept;
    const Key plain{face.id(), glyph, size64, 0u};
    const GlyphBitmap* coverage = coverage_.find(plain);
    // The coverage pointer stays good through the last insert, because that one changes a
    // different map.
    if (!coverage) coverage = &coverage_.insert(plain, face.rasterize(glyph, pixelSize), 1);
    return entries_.insert(key, tinted(*coverage, color), 1);
}

// The painter stays active on the image until the destructor ends it, and the cache is held by
// reference, so both must outlive the canvas.
QPainterCanvas::QPainterCanvas(QImage& image, double scale, GlyphImageCache& glyphs)
    : painter_(&image), scale_(scale), glyphs_(glyphs) {
    painter_.scale(scale, scale);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setPen(Qt::NoPen);
}

QPainterCanvas::~QPainterCanvas() { painter_.end(); }

void QPainterCanvas::clipRect(const FrameRect& rect) {
    // Intersecting means a clip can only narrow the current one; getting the wider area back takes
    // a restore.
    painter_.setClipRect(QRectF(rect.x, rect.y, rect.width, rect.height), Qt::IntersectClip);
}

void QPainterCanvas::setAntialiasing(bool on) {
    painter_.setRenderHint(QPainter::Antialiasing, on);
}

void QPainterCanvas::clearRect(const FrameRect& rect) {
    const auto mode = painter_.compositionMode();
    // Source mode overwrites the pixels. Under the usual blending, a transparent fill would change
    // nothing.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), Qt::transparent);
    painter_.setCompositionMode(mode);
}

void QPainterCanvas::fillRect(const FrameRect& rect, FrameColor color) {
    painter_.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), qcolor(color));
}

void QPainterCanvas::fillPath(const Path& path, FrameColor color, FillRule rule) {
    QPainterPath p = qpath(path);
    p.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    painter_.fillPath(p, qcolor(color));
}

void QPainterCanvas::strokePath(const Path& path, FrameColor color, const StrokeStyle& style) {
    QPen pen(qcolor(color));
    pen.setWidthF(style.width);
    pen.setCapStyle(style.cap == LineCap::round    ? Qt::RoundCap
                    : style.cap == LineCap::square ? Qt::SquareCap
                                                   : Qt::FlatCap);
    if (!style.dashes.empty() && style.width > 0) {
        // Qt measures dashes in pen widths.
        QList<qreal> pattern;
        for (double d : style.dashes) pattern.append(d / style.width);
        // Qt expects dashes and gaps in pairs, so an odd list repeats its last entry: 4, 2, 1 at
        // width 2 becomes 2, 1, 0.5, 0.5.
        if (pattern.size() % 2) pattern.append(pattern.back());
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / style.width);
    }
    painter_.strokePath(qpath(path), pen);
}

void QPainterCanvas::drawGlyphs(const GlyphRun& run, FrameColor color) {
    if (!run.face) return;
    const double pixelSize = run.face->pointSize() * run.sizeScale * scale_;
    // True while the painter has no scaling beyond the canvas's own. In a row scaled to double
    // width at scale 2, m11 is 4, so its glyphs are not snapped.
    const bool plainTransform = !painter_.transform().isScaling() ||
                                (std::abs(painter_.transform().m11() - scale_) < 1e-9 &&
                                 std::abs(painter_.transform().m22() - scale_) < 1e-9);
    const std::size_t n = std::min(run.glyphs.size(), run.positions.size());
    for (std::size_t i = 0; i < n; ++i) {
        const GlyphImageCache::Entry& e = glyphs_.get(*run.face, run.glyphs[i], pixelSize, color);
        if (e.image.isNull()) continue;
        // Turns bitmap pixels into points: at scale 2 with a pixelScale of 1, an image 20 pixels
        // wide covers 10 points. The top bearing counts upwards while y grows downwards, hence the
        // minus below.
        const double k = e.pixelScale / scale_;
        double x = run.positions[i].x + e.left * k;
        double y = run.positions[i].y - e.top * k;
        if (plainTransform && e.pixelScale == 1) {
            // Whole device pixels keep the coverage the rasteriser made.
            const QPointF d = painter_.transform().map(QPointF(x, y));
            const QPointF snapped(std::round(d.x()), std::round(d.y()));
            // drawImage takes points, so the rounded device position is mapped back through the
            // inverse transform.
            const QPointF back = painter_.transform().inverted().map(snapped);
            x = back.x();
            y = back.y();
        }
        const QRectF target(x, y, e.image.width() * k, e.image.height() * k);
        // A hint switched back rather than a saved state: saving allocates.
        const bool resampled = e.pixelScale != 1;
        if (resampled) painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter_.drawImage(target, e.image);
        if (resampled) painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
}

void QPainterCanvas::drawImage(const FrameRect& target, const CanvasImage& image,
                               const FrameRect& source) {
    const ClippedImageRects clipped = clipImageSource(target, image, source);
    // The length check keeps the view below from reading past the end of a buffer shorter than
    // four bytes per pixel.
    if (clipped.source.isEmpty() ||
        image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return;
    // Wraps the pixels without copying them, so image.rgba must stay unchanged until the draw
    // below is done.
    const QImage view(image.rgba.data(), image.width, image.height, image.width * 4,
                      QImage::Format_RGBA8888);
    painter_.drawImage(
        QRectF(clipped.target.x, clipped.target.y, clipped.target.width, clipped.target.height),
        view,
        QRectF(clipped.source.x, clipped.source.y, clipped.source.width, clipped.source.height));
}

}  // namespace tervix::render
