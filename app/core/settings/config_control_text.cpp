/*
 * Formats the numbers of settings controls with std::to_chars, which ignores the locale, so no
 * decimal comma reaches the configuration. The step alone picks between fractions and whole
 * numbers.
 */
#include "app/core/settings/config_control_text.h"

#include <charconv>
#include <cmath>

#include "app/core/config/config_text.h"

namespace app {
namespace {

std::string fixedDecimals(double value, int decimals) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string sliderLabel(double value, double step) {
    if (step < 1) return fixedDecimals(std::round(value * 100), 0) + "%";
    // Cut here but rounded in sliderValue(): 250.9 with step 1 is labelled 250 and written as 251.
    return fixedDecimals(std::trunc(value), 0);
}

std::string sliderValue(double value, double step) {
    return fixedDecimals(value, step < 1 ? 2 : 0);
}

int colourByte(double component) {
    // Negated because NaN fails every comparison; it would otherwise reach the integer cast, which
    // is undefined for it.
    if (!(component > 0)) return 0;  // also NaN
    return static_cast<int>(std::round(std::min(component, 1.0) * 255));
}

std::string colourValue(double red, double green, double blue, std::optional<int> paletteIndex) {
    const auto rgb = static_cast<std::uint32_t>(colourByte(red) << 16 | colourByte(green) << 8 |
                                                colourByte(blue));
    std::string text = formatHexColour(rgb);
    if (paletteIndex) text = std::to_string(*paletteIndex) + "=" + text;
    return text;
}

}  // namespace app
