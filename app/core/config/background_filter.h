// The looks the background picture can be rendered with, named as the
// configuration file names them.
#pragma once

#include "support/json/decode.h"

namespace app {

enum class BackgroundFilter { none, floydSteinberg, atkinson, bayer, pico8, c64 };

inline const json::Variants<BackgroundFilter> kBackgroundFilterNames{
    {"none", BackgroundFilter::none}, {"floyd-steinberg", BackgroundFilter::floydSteinberg},
    {"atkinson", BackgroundFilter::atkinson}, {"bayer", BackgroundFilter::bayer},
    {"pico-8", BackgroundFilter::pico8}, {"c64", BackgroundFilter::c64}};

}  // namespace app
