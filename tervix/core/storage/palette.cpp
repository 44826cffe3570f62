/*
 * Extends a short list of base colours to a full terminal palette by appending a 6x6x6 colour cube
 * and 24 greys. The appended part is either a fixed table or a blend of the first eight base
 * colours in L*a*b*. The blended form goes through a small cache shared by the whole process and
 * guarded by a mutex, and is computed only on a miss. Both forms copy the base colours unchanged
 * to the front, so the cube starts at index 16 only when sixteen are given.
 */
#include "tervix/core/storage/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace tervix {

namespace {

// CIE L*a*b* with the D65 white point, over sRGB.
struct LabColor {
    double l = 0;
    double a = 0;
    double b = 0;

    static LabColor fromColor(const Color& color) {
        auto linear = [](std::uint16_t channel) {
            // Reduce to 8 bits first so a colour and its 8-bit form convert alike.
            const double c8 = std::min(255.0, std::round(channel / 65535.0 * 255.0));
            const double c = c8 / 255.0;
            return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
        };
        const double r = linear(color.red);
        const double g = linear(color.green);
        const double bl = linear(color.blue);
        const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * bl) / 0.95047;
        const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * bl;
        const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * bl) / 1.08883;
        // The straight segment replaces the cube root near zero, where its slope grows without
        // bound; both give about 0.207 at the threshold. White yields 1 on all three axes, hence l
        // = 100 and a = b = 0.
        auto f = [](double t) {
            return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0;
        };
        return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    }

    Color toColor() const {
        const double fy = (l + 16) / 116;
        const double fx = a / 500 + fy;
        const double fz = fy - b / 200;
        // Undoes f above: the cubed value is tested against the same threshold, so each value
        // returns through the branch it came by.
        auto inverse = [](double f) {
            const double cube = f * f * f;
            return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
        };
        const double x = inverse(fx) * 0.95047;
        const double y = inverse(fy);
        const double z = inverse(fz) * 1.08883;
        auto channel = [](double c) -> std::uint16_t {
            c = c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c;
            // Blends can leave the sRGB range: 1 or more becomes 255, and negatives become 0
            // below. NaN must be caught before the cast, which is undefined for it. A linear 0.5
            // gives 188.
            if (std::isnan(c) || c >= 1) return 255;
            return static_cast<std::uint16_t>(
                std::min(255.0, std::floor(std::max(c, 0.0) * 255 + 0.5)));
        };
        return Color::fromRgb8(channel(3.2404542 * x - 1.5371385 * y - 0.4985314 * z),
                               channel(-0.969266 * x + 1.8760108 * y + 0.041556 * z),
                               channel(0.0556434 * x - 0.2040259 * y + 1.0572252 * z));
    }

    LabColor operator+(const LabColor& o) const { return {l + o.l, a + o.a, b + o.b}; }
    LabColor operator-(const LabColor& o) const { return {l - o.l, a - o.a, b - o.b}; }
    LabColor operator*(double t) const { return {l * t, a * t, b * t}; }
};

constexpr std::array<std::uint16_t, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

}  // namespace

std::vector<Color> generateXtermPalette(std::span<const Color> initialColors) {
    std::vector<Color> palette;
    palette.reserve(initialColors.size() + 240);
    palette.assign(initialColors.begin(), initialColors.end());
    // Red varies slowest and blue fastest: i = 123 splits into levels 3, 2, 3, giving 175, 135,
    // 175.
    for (int i = 0; i < 216; ++i) {
        palette.push_back(
            Color::fromRgb8(kCubeLevels[i / 36 % 6], kCubeLevels[i / 6 % 6], kCubeLevels[i % 6]));
    }
    // The ramp runs from 8 to 238; pure black and white are already cube corners.
    for (int j = 0; j < 24; ++j) {
        const auto grey = static_cast<std::uint16_t>(8 + 10 * j);
        palette.push_back(Color::fromRgb8(grey, grey, grey));
    }
    return palette;
}

namespace {

std::vector<Color> makeBase16LabPalette(std::span<const Color> initialColors,
                                        std::optional<Color> backgroundColor,
                                        std::optional<Color> foregroundColor, bool harmonious);

// The last palettes made: every pane of a window takes a new theme's
// colours one by one (the palette, the background, the foreground), each
// step asking for a palette that the other panes asked for already.
class RecentLabPalettes {
  public:
    // Returns a copy, since another thread may overwrite the entry once the lock is released.
    std::vector<Color> get(std::span<const Color> initial, std::optional<Color> background,
                           std::optional<Color> foreground, bool harmonious) {
        {
            const std::lock_guard lock(mutex_);
            // Unfilled entries have an empty initial list, which cannot match because callers pass
            // at least eight colours.
            for (const Entry& e : entries_)
                if (e.background == background && e.foreground == foreground &&
                    e.harmonious == harmonious && std::ranges::equal(e.initial, initial))
                    return e.palette;
        }
        // Computed without the lock, so other threads are not held up. Two threads missing on the
        // same key may both store it, which costs a slot but gives equal palettes.
        std::vector<Color> palette =
            makeBase16LabPalette(initial, background, foreground, harmonious);
        const std::lock_guard lock(mutex_);
        entries_[next_] =
            Entry{{initial.begin(), initial.end()}, background, foreground, harmonious, palette};
        // Slots are replaced in turn, and a hit does not renew its entry.
        next_ = (next_ + 1) % entries_.size();
        return palette;
    }

  private:
    struct Entry {
        std::vector<Color> initial;
        std::optional<Color> background;
        std::optional<Color> foreground;
        bool harmonious = false;
        std::vector<Color> palette;
    };
    std::mutex mutex_;
    std::array<Entry, 4> entries_;
    std::size_t next_ = 0;
};

}  // namespace

std::vector<Color> generateBase16LabPalette(std::span<const Color> initialColors,
                                            std::optional<Color> backgroundColor,
                                            std::optional<Color> foregroundColor, bool harmonious) {
    // The blend reads eight base colours, so shorter lists take the fixed table and ignore the
    // background, foreground and flag.
    if (initialColors.size() < 8) return generateXtermPalette(initialColors);
    static RecentLabPalettes recent;
    return recent.get(initialColors, backgroundColor, foregroundColor, harmonious);
}

namespace {

std::vector<Color> makeBase16LabPalette(std::span<const Color> initialColors,
                                        std::optional<Color> backgroundColor,
                                        std::optional<Color> foregroundColor, bool harmonious) {
    std::array<LabColor, 8> c;
    for (std::size_t i = 0; i < 8; ++i)
        c[i] = LabColor::fromColor(initialColors[i]);
    if (backgroundColor) c[0] = LabColor::fromColor(*backgroundColor);
    if (foregroundColor) c[7] = LabColor::fromColor(*foregroundColor);
    // Keeps the cube and greys running from dark to light on a light theme, unless harmonious asks
    // for background to foreground. Only the blend's endpoints swap; the copied base colours stay
    // put.
    if (!harmonious && c[7].l < c[0].l) std::swap(c[0], c[7]);

    std::vector<Color> palette;
    palette.reserve(initialColors.size() + 240);
    palette.assign(initialColors.begin(), initialColors.end());
    // The eight colours are the cube's corners: red adds 1 to the corner's index, green 2 and blue
    // 4. So r = 5, g = b = 0 gives c[1], and r = 0, g = b = 5 gives c[6].
    for (int r = 0; r < 6; ++r) {
        const double h = r / 5.0;
        const LabColor cornerA = c[0] + (c[1] - c[0]) * h;
        const LabColor cornerB = c[2] + (c[3] - c[2]) * h;
        const LabColor cornerC = c[4] + (c[5] - c[4]) * h;
        const LabColor cornerD = c[6] + (c[7] - c[6]) * h;
        for (int g = 0; g < 6; ++g) {
            const double k = g / 5.0;
            const LabColor p = cornerA + (cornerB - cornerA) * k;
            const LabColor q = cornerC + (cornerD - cornerC) * k;
            for (int b = 0; b < 6; ++b) {
                const double m = b / 5.0;
                palette.push_back((p + (q - p) * m).toColor());
            }
        }
    }
    // Dividing by 25 leaves out both endpoints, which the cube already holds: the steps run from
    // 4% to 96%.
    for (int i = 1; i <= 24; ++i) {
        palette.push_back((c[0] + (c[7] - c[0]) * (i / 25.0)).toColor());
    }
    return palette;
}

}  // namespace

}  // namespace tervix
