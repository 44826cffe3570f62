/*
 * Draws box-drawing characters as geometry on the device pixel grid, so that lines in neighbouring
 * cells meet. drawBoxDrawings fixes the line thickness and the rounded cell size for a whole row,
 * then drawBoxDrawing sends each character to one of four painters: straight arms, dashes, rounded
 * corners or diagonals. The painters share a PixelCell and work in whole-cell pixel coordinates.
 * Straight parts go through its box method, while curves and diagonals switch the canvas itself to
 * pixel units.
 */
#include "tervix/render/box_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tervix::render {

namespace {

// With t as the basic thickness, L is one line of t, H one line of 2t, and D two lines of t with a
// space of t between them. N means no arm.
enum Style : unsigned char { N = 0, L = 1, H = 2, D = 3 };

struct Arms {
    Style up, right, down, left;
};

// One cell in device pixels, x from the left and y from the top.
struct PixelCell {
    Canvas& canvas;
    FramePoint origin;
    // Size in device pixels; drawBoxDrawing makes both at least 1, which the divisions in diagonal
    // rely on.
    int W, H;
    double scale;
    FrameColor color;

    // The edges are half-open pixel bounds. Clamping lets callers pass ends outside the cell, so
    // -2 to 12 in a 10-pixel cell becomes 0 to 10, and an empty result draws nothing.
    void box(int x0, int y0, int x1, int y1) const {
        x0 = std::clamp(x0, 0, W);
        x1 = std::clamp(x1, 0, W);
        y0 = std::clamp(y0, 0, H);
        y1 = std::clamp(y1, 0, H);
        if (x1 <= x0 || y1 <= y0) return;
        canvas.fillRect({origin.x + x0 / scale, origin.y + y0 / scale, (x1 - x0) / scale,
                         (y1 - y0) / scale},
                        color);
    }
};

// The arms of U+2500-U+257F, from the characters' names; dashes, arcs and
// diagonals have none.
Arms armsOf(char32_t cp) {
    // up, right, down, left as four letters.
    static constexpr const char* table[] = {
        "-L-L", "-H-H", "L-L-", "H-H-", nullptr, nullptr, nullptr, nullptr,  // 2500
        nullptr, nullptr, nullptr, nullptr, "-LL-", "-HL-", "-LH-", "-HH-",  // 2508
        "--LL", "--LH", "--HL", "--HH", "LL--", "LH--", "HL--", "HH--",      // 2510
        "L--L", "L--H", "H--L", "H--H", "LLL-", "LHL-", "HLL-", "LLH-",      // 2518
        "HLH-", "HHL-", "LHH-", "HHH-", "L-LL", "L-LH", "H-LL", "L-HL",      // 2520
        "H-HL", "H-LH", "L-HH", "H-HH", "-LLL", "-LLH", "-HLL", "-HLH",      // 2528
        "-LHL", "-LHH", "-HHL", "-HHH", "LL-L", "LL-H", "LH-L", "LH-H",      // 2530
        "HL-L", "HL-H", "HH-L", "HH-H", "LLLL", "LLLH", "LHLL", "LHLH",      // 2538
        "HLLL", "LLHL", "HLHL", "HLLH", "HHLL", "LLHH", "LHHL", "HHLH",      // 2540
        "LHHH", "HLHH", "HHHL", "HHHH", nullptr, nullptr, nullptr, nullptr,  // 2548
        "-D-D", "D-D-", "-DL-", "-LD-", "-DD-", "--LD", "--DL", "--DD",      // 2550
        "LD--", "DL--", "DD--", "L--D", "D--L", "D--D", "LDL-", "DLD-",      // 2558
        "DDD-", "L-LD", "D-DL", "D-DD", "-DLD", "-LDL", "-DDD", "LD-D",      // 2560
        "DL-L", "DD-D", "LDLD", "DLDL", "DDDD", nullptr, nullptr, nullptr,   // 2568
        nullptr, nullptr, nullptr, nullptr, "---L", "L---", "-L--", "--L-",  // 2570
        "---H", "H---", "-H--", "--H-", "-H-L", "L-H-", "-L-H", "H-L-",      // 2578
    };
    // Call this only when hasArms is true: the null entries would otherwise be read as strings.
    // The index is the distance from U+2500, so U+250C reads \"-LL-\", light arms to the right and
    // down.
    const char* s = table[cp - 0x2500];
    auto style = [](char c) { return c == 'L' ? L : c == 'H' ? H : c == 'D' ? D : N; };
    return {style(s[0]), style(s[1]), style(s[2]), style(s[3])};
}

// These ranges must match the non-null entries of the table in armsOf exactly.
bool hasArms(char32_t cp) {
    return (cp >= 0x2500 && cp <= 0x2503) || (cp >= 0x250C && cp <= 0x254B) ||
           (cp >= 0x2550 && cp <= 0x256C) || (cp >= 0x2574 && cp <= 0x257F);
}

void linesChar(const PixelCell& c, Arms a, int t) {
    // Pairs of edges for the possible lines: m to o is the light horizontal, hm to ho the heavy
    // one, and du0 to m with o to dl1 the double one; the vertical names follow the same plan. For
    // a 9 by 18 cell and t = 2 this gives m = 8, o = 10, hm = 7, ho = 11, du0 = 6, dl1 = 12, w =
    // 3, wr = 5, dl0 = 1 and dr1 = 7.
    const int W = c.W, Ht = c.H;
    const int m = std::max(0, Ht - t) / 2, o = std::min(m + t, Ht);
    const int hm = std::max(0, Ht - 2 * t) / 2, ho = std::min(hm + 2 * t, Ht);
    const int du0 = std::max(0, m - t), dl1 = std::min(o + t, Ht);
    const int w = std::max(0, W - t) / 2, wr = std::min(w + t, W);
    const int hw = std::max(0, W - 2 * t) / 2, hwr = std::min(hw + 2 * t, W);
    const int dl0 = std::max(0, w - t), dr1 = std::min(w + 2 * t, W);

    // How far a vertical arm reaches depends on what it meets. A heavy horizontal is crossed to
    // its far edge, and a corner reaches the outer edge of the other line so that no notch is
    // left.
    int K, Lr;  // up arm ends at K, down arm starts at Lr
    if (a.left == H || a.right == H) {
        K = ho;
        Lr = hm;
    } else if (a.left != a.right || a.up == a.down) {
        if (a.left == D || a.right == D) {
            K = dl1;
            Lr = du0;
        } else {
            K = o;
            Lr = m;
        }
    } else if (a.left == N) {
        K = o;
        Lr = m;
    } else {
        // A stem on a matching left and right line stops at the near edge. Under a double line
        // this keeps the space between the two strokes open.
        K = m;
        Lr = o;
    }
    // The same choice for the horizontal arms, with a heavy vertical taking precedence. An arm
    // beside a straight vertical stops at its near edge, while a corner or a crossing runs through
    // to the far one.
    int P, Q;  // left arm ends at P, right arm starts at Q
    if (a.up == H || a.down == H) {
        P = hwr;
        Q = hw;
    } else if (a.up == a.down && a.left != a.right) {
        if (a.up == N) {
            P = wr;
            Q = w;
        } else {
            P = w;
            Q = wr;
        }
    } else if (a.up == D || a.down == D) {
        P = dr1;
        Q = dl0;
    } else {
        P = wr;
        Q = w;
    }

    switch (a.up) {
        case L:
            c.box(w, 0, wr, K);
            break;
        case H:
            c.box(hw, 0, hwr, K);
            break;
        case D:
            // Each stroke of a double arm ends separately: on the side where another double arm
            // leaves, it stops at that arm's nearer stroke, leaving the centre open. For a double
            // corner going right and down in the 9 by 18 example, the outer strokes meet at pixel
            // (1, 6) and the inner ones at (5, 10).
            c.box(dl0, 0, w, a.left == D ? m : K);
            c.box(wr, 0, dr1, a.right == D ? m : K);
            break;
        case N:
            break;
    }
    switch (a.right) {
        case L:
            c.box(Q, m, W, o);
            break;
        case H:
            c.box(Q, hm, W, ho);
            break;
        case D:
            c.box(a.up == D ? wr : Q, du0, W, m);
            c.box(a.down == D ? wr : Q, o, W, dl1);
            break;
        case N:
            break;
    }
    switch (a.down) {
        case L:
            c.box(w, Lr, wr, Ht);
            break;
        case H:
            c.box(hw, Lr, hwr, Ht);
            break;
        case D:
            c.box(dl0, a.left == D ? o : Lr, w, Ht);
            c.box(wr, a.right == D ? o : Lr, dr1, Ht);
            break;
        case N:
            break;
    }
    switch (a.left) {
        case L:
            c.box(0, m, P, o);
            break;
        case H:
            c.box(0, hm, P, ho);
            break;
        case D:
            c.box(0, du0, a.up == D ? w : P, m);
            c.box(0, o, a.down == D ? w : P, dl1);
            break;
        case N:
            break;
    }
}

// solid: the cell is too small for dashes; a centred line crosses it instead.
void dashes(const PixelCell& c, bool horizontal, int count, int thickness, int gap,
            int baseThicknessPx, bool solid) {
    const int length = horizontal ? c.W : c.H;
    const int across = horizontal ? c.H : c.W;
    if (solid) {
        // The fallback line uses the base thickness even for heavy characters, whose doubled
        // thickness is ignored here.
        const int th = std::max(1, baseThicknessPx);
        const int at = std::max(0, across - th) / 2;
        if (horizontal)
            c.box(0, at, c.W, at + th);
        else
            c.box(at, 0, at + th, c.H);
        return;
    }
    const int band = std::max(0, across - thickness) / 2;
    // Pixels left after the gaps are shared out, with the remainder going one each to the first
    // dashes. For length 20, three dashes and a gap of 3, 11 pixels remain and the lengths are 4,
    // 4 and 3.
    const int total = std::max(0, length - count * gap);
    const int dash = total / count;
    int remainder = total % count;
    // Horizontal dashes start half a gap in, so the gap is split between the two ends. In the
    // example they cover 1 to 5, 8 to 12 and 15 to 18, and the 2 pixels left plus the next cell's
    // 1 make a full gap. Vertical dashes start at the edge and leave their whole gap at the
    // bottom.
    int pos = horizontal ? gap / 2 : 0;
    for (int i = 0; i < count; ++i) {
        const int len = dash + (remainder > 0 ? 1 : 0);
        if (remainder > 0) --remainder;
        if (horizontal)
            c.box(pos, band, pos + len, band + thickness);
        else
            c.box(band, pos, band + thickness, pos + len);
        pos += len + gap;
    }
}

// Pixel space of the cell: x right, y down, one unit a device pixel.
void enterPixelSpace(const PixelCell& c) {
    // The caller must restore the canvas after drawing, as arc and diagonal do.
    c.canvas.save();
    c.canvas.translate(c.origin.x, c.origin.y);
    c.canvas.scaleBy(1 / c.scale, 1 / c.scale);
}

void arc(const PixelCell& c, char32_t cp, int t) {
    const int tp = std::max(1, t);
    const double half = tp / 2.0;
    // Centred with the same integer division as the light lines in linesChar, so the ends of a
    // rounded corner line up with straight neighbours.
    const int m = std::max(0, c.H - tp) / 2, cc = std::max(0, c.W - tp) / 2;
    const double cy = m + half, cx = cc + half;
    const double minSide = std::min(c.W, c.H);
    // The second limit keeps half + r within half the shorter side, so the ring does not outgrow a
    // small cell. A 10 by 20 cell with t = 2 gives r = 3, and a short side of 4 gives r = 1.
    const double r = std::min(0.3 * minSide, std::max(0.0, 0.5 * minSide - half));
    const bool up = cp == 0x256F || cp == 0x2570;
    const bool left = cp == 0x256F || cp == 0x256E;
    // Straight stubs run from the cell edge to where the bend starts. Rounding their inner ends
    // towards the centre avoids a gap when the bend starts at a fraction of a pixel.
    if (up)
        c.box(cc, 0, cc + tp, static_cast<int>(std::ceil(cy - r)));
    else
        c.box(cc, static_cast<int>(std::floor(cy + r)), cc + tp, c.H);
    if (left)
        c.box(0, m, static_cast<int>(std::ceil(cx - r)), m + tp);
    else
        c.box(static_cast<int>(std::floor(cx + r)), m, c.W, m + tp);

    const double outer = half + r, inner = r - half;
    if (!(outer > 0)) return;
    const double ox = left ? cx - r : cx + r;
    const double oy = up ? cy - r : cy + r;
    enterPixelSpace(c);
    c.canvas.setAntialiasing(true);
    // The clip keeps the one quarter of the ring that joins the two stubs, on the side of the
    // ring's centre facing the cell's centre.
    const double qx0 = left ? ox : 0, qx1 = left ? c.W : ox;
    const double qy0 = up ? oy : 0, qy1 = up ? c.H : oy;
    c.canvas.clipRect(FrameRect::fromEdges(qx0, qy0, qx1, qy1));
    Path ring;
    ring.addEllipse({ox - outer, oy - outer, 2 * outer, 2 * outer});
    // With even-odd filling the inner ellipse cuts a hole in the outer one. When the radius is no
    // larger than half the thickness there is no hole, and the bend is a filled quarter.
    if (inner > 0) ring.addEllipse({ox - inner, oy - inner, 2 * inner, 2 * inner});
    c.canvas.fillPath(ring, c.color, FillRule::evenOdd);
    c.canvas.restore();
}

void diagonal(const PixelCell& c, bool upperRightToLowerLeft, int t, int minimumThicknessPx) {
    double w = std::max(t, minimumThicknessPx);
    if (w > 1) w += 1;
    // (dx, dy) has the direction of the diagonal, so adding half of it at both ends lengthens the
    // line without changing its slope, and the stroke reaches past the corners. A 10 by 20 cell
    // gives dx = 0.5 and dy = 1, a line from (-0.25, -0.5) to (10.25, 20.5).
    double dx = 1, dy = 1;
    if (c.W >= c.H)
        dy = static_cast<double>(c.H) / c.W;
    else
        dx = static_cast<double>(c.W) / c.H;
    Path line;
    if (upperRightToLowerLeft) {
        line.moveTo({c.W + dx / 2, -dy / 2});
        line.lineTo({-dx / 2, c.H + dy / 2});
    } else {
        line.moveTo({-dx / 2, -dy / 2});
        line.lineTo({c.W + dx / 2, c.H + dy / 2});
    }
    enterPixelSpace(c);
    c.canvas.setAntialiasing(true);
    c.canvas.strokePath(line, c.color, StrokeStyle{w, LineCap::butt, {}, 0});
    c.canvas.restore();
}

}  // namespace

void drawBoxDrawing(Canvas& canvas, char32_t cp, FramePoint cellOrigin, double cellWidth,
                    double cellHeight, double scale, FrameColor color, int baseThicknessPx) {
    if (cp < 0x2500 || cp > 0x257F || !(scale > 0)) return;
    // Rounding recovers the whole pixel count that drawBoxDrawings divided by the scale, even if
    // the division left a small error.
    const int W = std::max(1, static_cast<int>(std::lround(cellWidth * scale)));
    const int Hh = std::max(1, static_cast<int>(std::lround(cellHeight * scale)));
    const int minimumThicknessPx = std::max(1, static_cast<int>(std::lround(scale)));
    const int t = std::max(baseThicknessPx, minimumThicknessPx);
    const PixelCell c{canvas, cellOrigin, W, Hh, scale, color};
    if (hasArms(cp)) {
        linesChar(c, armsOf(cp), t);
        return;
    }
    // A gap takes at most half of a dash's share of the cell. The limit reaches zero below 6 or 8
    // pixels, where the dashes would run together, and the same sizes select the solid line below.
    const int gap6w = std::min(W / 6, std::max(4, t)), gap6h = std::min(Hh / 6, std::max(4, t));
    const int gap8w = std::min(W / 8, std::max(4, t)), gap8h = std::min(Hh / 8, std::max(4, t));
    // The code points for which hasArms is false all have a case here.
    switch (cp) {
        case 0x2504:
        case 0x2505:
            return dashes(c, true, 3, cp == 0x2504 ? t : 2 * t, gap6w, baseThicknessPx, W < 6);
        case 0x2506:
        case 0x2507:
            return dashes(c, false, 3, cp == 0x2506 ? t : 2 * t, gap6h, baseThicknessPx, Hh < 6);
        case 0x2508:
        case 0x2509:
            return dashes(c, true, 4, cp == 0x2508 ? t : 2 * t, gap8w, baseThicknessPx, W < 8);
        case 0x250A:
        case 0x250B:
            return dashes(c, false, 4, cp == 0x250A ? t : 2 * t, gap8h, baseThicknessPx, Hh < 8);
        case 0x254C:
            return dashes(c, true, 2, t, std::min(W / 4, t), baseThicknessPx, W < 4);
        case 0x254D:
            return dashes(c, true, 2, 2 * t, std::min(W / 4, 2 * t), baseThicknessPx, W < 4);
        case 0x254E:
            return dashes(c, false, 2, t, std::min(Hh / 4, 2 * t), baseThicknessPx, Hh < 4);
        case 0x254F:
            return dashes(c, false, 2, 2 * t, std::min(Hh / 4, 2 * t), baseThicknessPx, Hh < 4);
        case 0x256D:
        case 0x256E:
        case 0x256F:
        case 0x2570:
            return arc(c, cp, t);
        case 0x2571:
            return diagonal(c, true, t, minimumThicknessPx);
        case 0x2572:
            return diagonal(c, false, t, minimumThicknessPx);
        case 0x2573:
            // The cross is both diagonals stroked one after the other, so a translucent colour is
            // denser where they meet.
            diagonal(c, true, t, minimumThicknessPx);
            return diagonal(c, false, t, minimumThicknessPx);
        default:
            return;
    }
}

void drawBoxDrawings(Canvas& canvas, std::span<const BoxDrawingRenderItem> items,
                     FramePoint lineOrigin, FrameSize cell, double underlineThickness) {
    if (items.empty() || !(cell.width > 0) || !(cell.height > 0)) return;
    canvas.save();
    canvas.setAntialiasing(false);
    const double s = canvas.scale();
    // Thickness follows the font's underline but is at least one pixel and at least one canvas
    // unit. At scale 2 with an underline of 1, 2.7 rounds to 3 pixels.
    const int baseThicknessPx =
        std::max({1, static_cast<int>(std::lround(s)),
                  static_cast<int>(std::lround(s * underlineThickness * 1.35))});
    // The width stays in pixels so that columns are whole multiples of it: 8.4 units at scale 2
    // become 17 pixels, and column 3 starts 51 pixels in. Rounding each column's position
    // separately would make cells uneven and open seams. The height is converted back to canvas
    // units at once.
    const double cellWidthPx = std::max(1.0, std::round(cell.width * s));
    const double cellHeight = std::max(1.0, std::round(cell.height * s)) / s;
    for (const BoxDrawingRenderItem& item : items) {
        const FramePoint origin{(std::round(lineOrigin.x * s) + cellWidthPx * item.column) / s,
                            std::round(lineOrigin.y * s) / s};
        FrameColor color = item.foregroundColor;
        color.alpha = std::clamp(color.alpha, 0.0, 1.0);
        drawBoxDrawing(canvas, item.codePoint, origin, cellWidthPx * item.columnWidth / s,
                       cellHeight, s, color, baseThicknessPx);
    }
    canvas.restore();
}

}  // namespace tervix::render
