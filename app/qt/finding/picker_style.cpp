/*
 * Gathers the theme's colours into a PickerStyle and paints the surfaces that pickers share.
 * PickerStyle::of reads the theme once, then adjusts the inks against the grounds they will lie
 * on; the paint functions take the finished style and keep nothing between calls. glass() works
 * out as one colour what paintPickerGlass lays down in two fills, so text is matched to what is on
 * screen. The rest are small helpers for fonts, trimming, style sheets and symbols.
 */
#include "app/qt/finding/picker_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <map>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// The secondary texts lie on the palette's panel, on the glass, and on a
// highlighted row of either.
std::vector<Rgba> secondaryGrounds(const PickerStyle& s) {
    const Rgba panel = rgbaOf(s.paneTint), glass = rgbaOf(s.glass());
    // A highlighted row is the ink at 8 % over its surface, so two surfaces give four grounds.
    const Rgba highlight = rgbaOf(withAlpha(s.ink, 0.08));
    return {panel, glass, composited(highlight, panel), composited(highlight, glass)};
}

}  // namespace

PickerStyle PickerStyle::of(const Workspace& ws) {
    const ThemeState& theme = Theme::state();
    PickerStyle s;
    s.dark = showsDark(ws);
    s.imported = theme.imported.has_value();
    s.ink = qcolor(Theme::ink(theme, s.dark));
    s.secondary = qcolor(Theme::inkSoft(theme, s.dark));
    s.stroke = qcolor(Theme::paneStroke(theme, s.dark));
    // Without an imported colour set or an accent chosen by the user, a fixed blue is used instead
    // of the theme's accent.
    s.accent = theme.imported || theme.customAccent ? qcolor(Theme::accent(theme))
                                                    : QColor::fromRgbF(0.22f, 0.41f, 0.80f);
    s.onAccent = inkOn(qcolor(Theme::onAccent(theme)), {rgbaOf(s.accent)});
    s.paneTint = qcolor(Theme::paneTint(theme, s.dark));
    s.onDark = isDarkSurface(Theme::paneTint(theme, s.dark));
    s.background = qcolor(Theme::background(theme, s.dark));
    // Has to come last: secondaryGrounds reads ink and paneTint, and through glass() also onDark,
    // background and imported. Moved further up, it would mix colours not yet set.
    s.secondary = inkOn(s.secondary, secondaryGrounds(s));
    return s;
}

QColor PickerStyle::glass() const {
    // The material and the opacities 0.85 and 0.32 must stay the same as in paintPickerGlass, or
    // the secondary ink would be matched to a colour that is not painted.
    const QColor material = onDark ? QColor::fromRgbF(0.16f, 0.17f, 0.19f) : QColor::fromRgbF(0.96f, 0.96f, 0.97f);
    return qcolor(composited(rgbaOf(withAlpha(background, imported ? 0.85 : 0.32)), rgbaOf(material)));
}

QColor PickerStyle::onAccentSoft(double opacity, const GlyphsShown& shown) const {
    return inkOn(withAlpha(onAccent, opacity), {rgbaOf(accent)}, shown);
}

QColor PickerStyle::secondaryShowing(const GlyphsShown& shown) const {
    // Starts from the theme's soft ink again rather than from the secondary member, which of() has
    // already adjusted without regard to particular glyphs.
    return inkOn(qcolor(Theme::inkSoft(Theme::state(), dark)), secondaryGrounds(*this), shown);
}

void paintPickerGlass(QPainter& p, const QRectF& rect, double radius, const PickerStyle& style) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // Opaque: with no blur behind it, a terminal's text showing through
    // would be read with the sheet's own.
    const QColor material =
        style.onDark ? QColor::fromRgbF(0.16f, 0.17f, 0.19f) : QColor::fromRgbF(0.96f, 0.96f, 0.97f);
    p.fillPath(shape, material);
    // An imported background nearly hides the material, another only tints it. Black over the
    // light 0.96 leaves 0.96 × 0.15, about 0.14, when imported, and 0.96 × 0.68, about 0.65,
    // otherwise.
    p.fillPath(shape, withAlpha(style.background, style.imported ? 0.85 : 0.32));
}

void paintThinMaterial(QPainter& p, const QRectF& rect, double radius, const PickerStyle& style) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // A white veil in both cases, about 7 % (18 of 255) on dark surfaces and 47 % (120 of 255) on
    // light ones.
    p.fillPath(shape, style.onDark ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 120));
}

void paintCardShadow(QPainter& p, const QRectF& rect, double radius, double opacity, double blur,
                     double dy) {
    // A few widening rings approximate the blur without an offscreen pass.
    // Nested fills add up towards the card: the darkest band, just outside
    // its edge, keeps about half the asked opacity.
    const int steps = 10;
    // An unfocused pane's card casts none: its rings would draw nothing.
    if (opacity <= 0 || blur <= 0) return;
    // Keeps the clip set below from outlasting the shadow.
    p.save();
    QPainterPath outside;
    // Reaches beyond the largest ring, which grows by blur and is shifted by dy, so that the clip
    // cuts no ring at its outer edge.
    outside.addRect(rect.adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur + dy));
    QPainterPath card;
    card.addRoundedRect(rect, radius, radius);
    // Leaves the card's own area out, so the shadow darkens only what lies around it.
    p.setClipPath(outside.subtracted(card));
    for (int i = steps; i >= 1; --i) {
        // With a blur of 20 the rings grow by 20, 18 and so on down to 2. With dy at 8 the
        // smallest reaches 10 below the card's bottom but starts 6 below its top, so the shadow is
        // heavier underneath.
        const double grow = blur * i / steps;
        QPainterPath ring;
        ring.addRoundedRect(rect.adjusted(-grow, -grow + dy, grow, grow + dy), radius + grow,
                            radius + grow);
        // At an opacity of 0.25 each ring adds 0.0125, and all ten together come to about 0.12.
        p.fillPath(ring, QColor::fromRgbF(0, 0, 0, float(opacity / steps * 0.5)));
    }
    p.restore();
}

QFont pickerFont(double points, QFont::Weight weight) {
    QFont f;
    // Turns layout points at 96 per inch into font points at 72 per inch: 12 becomes 9.
    f.setPointSizeF(points * 0.75);
    f.setWeight(weight);
    return f;
}

std::string trimmedSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For two spaces, "my host" and a tab, first is 2 and the last kept position 8, so 8 - 2 + 1 =
    // 7 characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

QString PickerStyle::fieldSheet() const {
    return QStringLiteral(
               "QLineEdit { background: transparent; color: %1; selection-background-color: %2; }")
        .arg(ink.name(QColor::HexArgb), accent.name(QColor::HexArgb));
}

void setStyleSheetIfChanged(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

QString pickerSymbol(std::string_view symbol) {
    // Built once, on the first call. The keys are views of string literals, which last as long as
    // the program.
    static const std::map<std::string_view, const char*> glyphs{
        {"magnifyingglass", "\u2315"},
        {"xmark.circle.fill", "\u2297"},
        {"line.3.horizontal.decrease.circle", "\u2261"},
        {"checkmark", "\u2713"},
        {"globe", "\u25CE"},
        {"network", "\u2B21"},
        {"plus.rectangle.on.rectangle", "\u229E"},
        {"globe.badge.chevron.backward", "\u2295"},
        {"gearshape", "\u2699"},
        {"trash", "\u2716"},
        {"bolt.horizontal", "\u26A1"},
    };
    auto it = glyphs.find(symbol);
    // Names not in this table fall through to the glyphs shared with other widgets, so an entry
    // here takes precedence for the pickers.
    return it == glyphs.end() ? symbolGlyph(symbol) : QString::fromUtf8(it->second);
}

}  // namespace app
