/*
 * Converts colours both ways between the terminal's 16-bit channels and QColor, going through
 * toRgb() on the way out so that the float channels are read from an RGB colour.
 */
#include "tervix/view/view_font.h"

#include <algorithm>

namespace tervix {

namespace {

std::uint16_t channel(float value) {
    // Clamping first keeps the result within 16 bits; the cast then truncates, so 0.5 gives 32767.
    return static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f);
}

}  // namespace

ViewColorReference TerminalViewColor::fromTerminal(Color color) { return make(qColor(color)); }

QColor TerminalViewColor::qColor(Color color) {
    return QColor::fromRgbF(color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f);
}

std::optional<FrameColor> TerminalViewColor::srgb(const std::string& /*appearanceName*/) const {
    if (!color_.isValid()) return std::nullopt;
    const QColor rgb = color_.toRgb();
    return FrameColor::clamped(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

Color TerminalViewColor::terminalColor() const {
    if (!color_.isValid()) return Color{0x8a3d, 0x8a3d, 0x8a3d};
    const QColor rgb = color_.toRgb();
    return Color{channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF())};
}

}  // namespace tervix
