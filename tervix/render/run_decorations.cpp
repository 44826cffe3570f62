/*
 * Strokes the underline and strikethrough of one text run onto a canvas, one piece per glyph
 * position. The underline style is resolved once per run, while each position gets its own path,
 * so patterns start afresh in every cell. Path and pen live in the caller's scratch and are
 * overwritten before each stroke, so nothing in them carries over between runs. Canvas state
 * changed on the way is bracketed by a save and a restore.
 */
#include "tervix/render/run_decorations.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "tervix/render/font_face.h"

namespace tervix::render {

UnderlineStyle resolveUnderlineStyle(const TextAttributes& a) {
    // The range test has to precede the cast: 257 would otherwise wrap to 1 and pass as a real
    // style. A raw value that names no style falls through to the standard bits.
    if (a.tervixUnderlineStyle && *a.tervixUnderlineStyle >= 0 && *a.tervixUnderlineStyle <= 255)
        if (auto style = underlineStyleFromRaw(static_cast<std::uint8_t>(*a.tervixUnderlineStyle)))
            return *style;
    const int v = a.underlineStyle.value_or(0);
    // Double needs both bits of 9, so it is compared for equality: 0x109 gives double, 0x201 gives
    // dashed and 0x01 gives single.
    if ((v & 9) == 9) return UnderlineStyle::double_;
    if (v & 0x100) return UnderlineStyle::dotted;
    if (v & 0x600) return UnderlineStyle::dashed;
    if (v != 0) return UnderlineStyle::single;
    return UnderlineStyle::none;
}

namespace {

// Rounds to whole device pixels but keeps at least half a point, so a thin line cannot vanish. At
// scale 2, 1.3 points become round(2.6) / 2 = 1.5; at scale 1, 0.3 rounds to 0 and is raised to
// 0.5.
double thickness(double points, double scale) {
    return std::max(std::round(scale * points) / scale, 0.5);
}

const Path& line(Path& p, double x0, double x1, double y) {
    p.clear();
    p.moveTo({x0, y});
    p.lineTo({x1, y});
    return p;
}

const StrokeStyle& stroke(StrokeStyle& s, double width, LineCap cap,
                          std::initializer_list<double> dashes) {
    s.width = width;
    s.cap = cap;
    s.dashes.assign(dashes);
    s.dashPhase = 0;
    return s;
}

}  // namespace

void drawRunDecorations(Canvas& canvas, const TextAttributes& a, std::span<const FramePoint> positions,
                        const FontMetrics* runFont, const FontMetrics& normal, double cellWidth,
                        FrameColor defaultColor, DecorationScratch& scratch) {
    if (!a.underlineStyle && !a.strikethroughStyle) return;
    Path& path = scratch.path;
    StrokeStyle& pen = scratch.stroke;
    // The thickness divides by the scale, so a zero or negative one is replaced by 1.
    const double scale = canvas.scale() > 0 ? canvas.scale() : 1;
    // Rounded up so that pieces of neighbouring cells meet: a width of 8.4 strokes 9 and overlaps
    // the next cell by 0.6.
    const double span = std::ceil(cellWidth);
    canvas.save();
    if (a.underlineStyle) {
        const FrameColor color = a.underlineColor.value_or(defaultColor);
        const double position = normal.underlinePosition;
        const double t = thickness(normal.underlineThickness, scale);
        const double t1 = std::max(t, 1.0);
        const UnderlineStyle style = resolveUnderlineStyle(a);
        canvas.setAntialiasing(false);
        for (const FramePoint& p : positions) {
            const double y = p.y - position;  // below the baseline
            const double x1 = p.x + span;
            switch (style) {
                case UnderlineStyle::none:
                    break;
                case UnderlineStyle::single:
                    canvas.strokePath(line(path, p.x, x1, y), color, stroke(pen, t, LineCap::butt, {}));
                    break;
                case UnderlineStyle::double_:
                    stroke(pen, t, LineCap::butt, {});
                    canvas.strokePath(line(path, p.x, x1, y), color, pen);
                    // Strokes are centred on their path, so a distance of t + 1 leaves a gap of
                    // one point between the two lines.
                    canvas.strokePath(line(path, p.x, x1, y + t + 1), color, pen);
                    break;
                case UnderlineStyle::curly: {
                    // With t = 1 the period is 4 and the step 1, so the wave runs through y, y -
                    // 1, y, y + 1. The step t1 is at least 1, which bounds the number of points
                    // per cell.
                    const double period = std::max(4 * t, 4.0);
                    path.clear();
                    path.moveTo({p.x, y});
                    for (double x = p.x; x <= x1; x += t1)
                        path.lineTo({x, y - t1 * std::sin(2 * std::numbers::pi * (x - p.x) / period)});
                    canvas.strokePath(path, color, stroke(pen, t, LineCap::butt, {}));
                    break;
                }
                case UnderlineStyle::dotted:
                    canvas.strokePath(line(path, p.x, x1, y), color,
                                      stroke(pen, t, LineCap::round, {t1, 2 * t1}));
                    break;
                case UnderlineStyle::dashed:
                    canvas.strokePath(line(path, p.x, x1, y), color,
                                      stroke(pen, t, LineCap::butt, {std::max(2 * t, 2.0)}));
                    break;
            }
        }
    }
    if (a.strikethroughStyle) {
        const int s = *a.strikethroughStyle;
        const FrameColor color = a.strikethroughColor.value_or(defaultColor);
        const FontMetrics& font = runFont ? *runFont : normal;
        const double t = thickness(font.underlineThickness, scale);
        // Half the x-height plus half the stroke above the baseline: an x-height of 6 with t = 1
        // gives 3.5. The run's own font is used where given, so the line follows the glyphs it
        // crosses.
        const double offset = (font.xHeight + t) * 0.5;
        if (s & 0x200)
            stroke(pen, t, LineCap::butt, {2});
        else
            stroke(pen, t, LineCap::butt, {});
        canvas.setAntialiasing(false);
        for (const FramePoint& p : positions) {
            const double y = p.y - offset;
            canvas.strokePath(line(path, p.x, p.x + span, y), color, pen);
            if ((s & 9) == 9) canvas.strokePath(line(path, p.x, p.x + span, y + t + 1), color, pen);
        }
    }
    canvas.restore();
}

}  // namespace tervix::render
