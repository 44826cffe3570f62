// How much of its ink a text shows where its glyphs are strongest, measured
// by drawing it as the window does.
#pragma once

#include <QFont>
#include <QString>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"

namespace app {

// The share of the ink the strongest pixel of `text` in `font` shows at
// `scale` device pixels a point: small glyphs' stems seldom cover a whole
// pixel (a 10-pixel host name in an ink of 3.5:1 read 2.93:1).
double glyphStrength(const QString& text, const QFont& font, qreal scale);
// What that pixel must show of the text's ink: a text's least, or a
// symbol's (`Theme::kLeastSymbolContrast`).
GlyphsShown glyphsShown(const QString& text, const QFont& font, qreal scale,
                        double least = Theme::kLeastShownContrast);

}  // namespace app
