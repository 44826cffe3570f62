// The texts the settings window's configuration-bound controls show and
// write: a slider's value label and written value, and a colour well's
// written colour. Written values are in the C locale, whatever the person's
// locale is, so the configuration reader reads them back.
#pragma once

#include <optional>
#include <string>

namespace app {

// "70%" for a fractional step (value times 100, halves away from zero);
// the value cut toward zero otherwise ("250").
std::string sliderLabel(double value, double step);
// "0.55" (two decimals) for a fractional step, "194" (none) otherwise.
std::string sliderValue(double value, double step);

// One component of a picked colour (0 to 1, possibly outside for wide-gamut
// colours) as a byte: clamped, times 255, halves away from zero.
int colourByte(double component);
// "#RRGGBB" in upper case, or "9=#RRGGBB" for a palette entry.
std::string colourValue(double red, double green, double blue, std::optional<int> paletteIndex);

}  // namespace app
