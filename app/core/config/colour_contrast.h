// How readable one colour is on another: relative luminance and contrast
// ratio as the web's accessibility guidelines define them for sRGB, and
// whether a surface wants light or dark colours drawn on it.
#pragma once

#include <vector>

#include "app/core/config/terminal_colours.h"

namespace app {

// 0 for black to 1 for white; alpha is ignored.
double relativeLuminance(const Rgba& c);
// From 1 (the same luminance) to 21 (black on white); alpha is ignored.
double contrastRatio(const Rgba& a, const Rgba& b);
// `top` drawn at its alpha over `under`, taken as opaque.
Rgba composited(const Rgba& top, const Rgba& under);
// Light colours read better on it than dark ones: white contrasts more with
// it than black does.
bool isDarkSurface(const Rgba& surface);
// The least opacity from `from` up at which `ink` drawn over `ground`
// contrasts with it by `least`; 1 when none does.
double opacityToRead(const Rgba& ink, const Rgba& ground, double from, double least);
// The one rule for a text's ink: the design's shade (`design`, at its alpha)
// where it contrasts by `least` with every ground it may be drawn on (a
// card, a selected fill, the accent, what a picture behind may show), else
// the nearest shade that does: first more opaque, then, at full opacity,
// shaded away from the first ground, its hue kept.
Rgba inkToRead(const Rgba& design, const std::vector<Rgba>& grounds, double least);

// What a text's strongest pixel shows of its ink: a small glyph's stems
// seldom cover a whole pixel, so a text in an ink of 3.5:1 may read 2.9:1.
struct GlyphsShown {
    double strength = 1;  // the share of the ink that pixel shows
    double least = 0;     // the contrast it must show at that share
};
// The same rule, the ink also showing `shown.least` at `shown.strength`.
Rgba inkToRead(const Rgba& design, const std::vector<Rgba>& grounds, double least, const GlyphsShown& shown);

}  // namespace app
