#include "app/core/config/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const Rgba& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrastRatio(const Rgba& a, const Rgba& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba composited(const Rgba& top, const Rgba& under) {
    const auto mix = [&](double t, double u) { return t * top.alpha + u * (1 - top.alpha); };
    return Rgba{mix(top.red, under.red), mix(top.green, under.green), mix(top.blue, under.blue), 1};
}

bool isDarkSurface(const Rgba& surface) {
    return contrastRatio(surface, Rgba{1, 1, 1, 1}) > contrastRatio(surface, Rgba{0, 0, 0, 1});
}

namespace {

// The least amount from `from` up to 1 for which `reads` holds, where more
// never reads worse; 1 when none does.
template <typename Reads>
double leastThatReads(double from, const Reads& reads) {
    if (reads(from)) return from;
    double low = from, high = 1;
    for (int i = 0; i < 12; ++i) {
        const double mid = (low + high) / 2;
        (reads(mid) ? high : low) = mid;
    }
    return high;
}

}  // namespace

double opacityToRead(const Rgba& ink, const Rgba& ground, double from, double least) {
    // The contrast grows with the opacity.
    return leastThatReads(from, [&](double alpha) {
        return contrastRatio(composited(Rgba{ink.red, ink.green, ink.blue, alpha}, ground), ground) >= least;
    });
}

Rgba inkToRead(const Rgba& design, const std::vector<Rgba>& grounds, double least) {
    return inkToRead(design, grounds, least, GlyphsShown{});
}

Rgba inkToRead(const Rgba& design, const std::vector<Rgba>& grounds, double least, const GlyphsShown& shown) {
    if (grounds.empty()) return design;
    const auto readsOnAll = [&](const Rgba& ink) {
        const Rgba faint{ink.red, ink.green, ink.blue, ink.alpha * shown.strength};
        for (const Rgba& ground : grounds)
            if (contrastRatio(composited(ink, ground), ground) < least ||
                contrastRatio(composited(faint, ground), ground) < shown.least)
                return false;
        return true;
    };
    if (readsOnAll(design)) return design;
    const auto at = [&](double alpha) { return Rgba{design.red, design.green, design.blue, alpha}; };
    const Rgba stronger = at(leastThatReads(design.alpha, [&](double alpha) { return readsOnAll(at(alpha)); }));
    if (readsOnAll(stronger)) return stronger;
    // Mixed with black on a light ground and white on a dark one: the
    // channels keep their proportions, and with them the hue.
    // A light ink on a ground that is light itself (white on the default
    // accent) reads only past it: then towards the other end.
    const double away = isDarkSurface(grounds.front()) ? 1 : 0;
    for (const double towards : {away, 1 - away}) {
        const auto shaded = [&](double amount) {
            const auto mix = [&](double channel) { return channel + (towards - channel) * amount; };
            return Rgba{mix(design.red), mix(design.green), mix(design.blue), 1};
        };
        if (readsOnAll(shaded(1)))
            return shaded(leastThatReads(0, [&](double amount) { return readsOnAll(shaded(amount)); }));
    }
    return Rgba{away, away, away, 1};
}

}  // namespace app
