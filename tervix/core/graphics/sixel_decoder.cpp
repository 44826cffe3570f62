/*
 * Turns sixel data into an RGBA bitmap by walking the same bytes twice with one tokenizer.
 * walkSixel parses the commands and calls a sink: SizingPass follows the pen, measures the extent
 * and enforces the limits, then DrawingPass repeats the movements and writes pixels. The two sinks
 * must move x and y identically, or the drawing would not fit the bitmap that decode allocated
 * from the first pass. Colours matter only in the second pass, which defines and looks up
 * registers in the decoder's palette as it goes.
 */
#include "tervix/core/graphics/sixel_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tervix {
namespace {

constexpr int kMaximumNumbers = 32;
// The register drawn with until the data selects one with "#".
constexpr std::int64_t kCurrentRegisterAtStart = 15;

std::uint32_t packRgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 24) | (static_cast<std::uint32_t>(g) << 16) |
           (static_cast<std::uint32_t>(b) << 8) | 0xFFu;
}

// Out-of-range percentages are clamped and the fraction is dropped: 50 gives 12750 / 100 = 127,
// and 130 gives 255.
int percentTo8(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, 100) * 255 / 100);
}

// The one tokenizer both passes use. The sink's methods return false to
// drop the image; the walk returns false when it was dropped (by the sink,
// a number overflowing, or a list of more than 32 numbers).
template <class Sink>
bool walkSixel(std::span<const std::uint8_t> data, Sink& sink) {
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + data.size();
    std::int64_t repeat = 1;
    std::int64_t numbers[kMaximumNumbers];
    // Stays set once any number overflows; the callers of nextInt test it, so the shortened value
    // is not used.
    bool overflow = false;
    // A run of digits; none when the next byte is no digit.
    const auto nextInt = [&](std::int64_t& out) {
        if (p == end || *p < '0' || *p > '9') return false;
        std::int64_t v = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            const int digit = *p - '0';
            // Tests before multiplying, since signed overflow would be undefined. The remaining
            // digits are still consumed.
            if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                overflow = true;
            else
                v = v * 10 + digit;
            ++p;
        }
        out = v;
        return true;
    };
    // Numbers separated by single ";"; -1 for too many numbers or overflow.
    const auto nextIntArray = [&]() -> int {
        int count = 0;
        std::int64_t v = 0;
        while (nextInt(v)) {
            if (count == kMaximumNumbers) return -1;
            numbers[count++] = v;
            // A ";" is taken only if a byte follows it. In "#5;;3" the list ends after 5, because
            // the second ";" is no digit; the main loop then skips ";3" as stray bytes.
            if (p != end && *p == ';' && p + 1 != end)
                ++p;
            else
                break;
        }
        return overflow ? -1 : count;
    };
    while (p != end) {
        const std::uint8_t b = *p;
        // The 64 characters map to the values 0 to 63, one bit for each of six stacked pixels,
        // lowest bit on top.
        if (b >= '?' && b <= '~') {
            // Runs of sixel characters are the bulk of any image.
            ++p;
            if (!sink.sixel(b - '?', repeat)) return false;
            repeat = 1;
            continue;
        }
        ++p;
        switch (b) {
            case '#': {
                const int count = nextIntArray();
                if (count < 0) return false;
                // Returns success, so what was read so far is kept; both passes stop at the same
                // byte.
                if (count == 0) return true;  // "#" without a number ends the data
                if (!sink.colour(numbers, count)) return false;
                break;
            }
            case '!': {
                std::int64_t v = 0;
                if (nextInt(v)) {
                    if (overflow || !sink.repeat(v)) return false;
                    // Holds until the next sixel character, even across other commands. "!12~"
                    // draws 12 columns, and "!0~" draws one.
                    repeat = std::max<std::int64_t>(v, 1);
                }
                break;
            }
            case '"': {
                const int count = nextIntArray();
                if (count < 0) return false;
                if (!sink.raster(numbers, count)) return false;
                break;
            }
            case '$':
                if (!sink.carriageReturn()) return false;
                break;
            case '-':
                if (!sink.newLine()) return false;
                break;
            default:
                break;  // line breaks, blanks, stray digits and ";"
        }
    }
    return true;
}

// Divides instead of multiplying, so that the area test cannot overflow; a height of 0 is let
// through to avoid dividing by it.
bool validDimensions(std::int64_t width, std::int64_t height, std::int64_t maximum) {
    if (width > maximum || height > maximum) return false;
    return height == 0 || width <= maximum / height;
}

// x and y are the pen, with y at the top of the current band of six rows. maxX takes in a line's
// width only when the line ends, so the true width is the larger of maxX and x.
struct SizingPass {
    const SixelLimits& limits;
    std::int64_t x = 0, y = 0, maxX = 0, maxY = 0, pixelWrites = 0;

    bool colour(const std::int64_t*, int) { return true; }
    bool repeat(std::int64_t n) const { return n <= limits.maximumPixels; }
    // The declared size can only reject the image; the bitmap's size comes from what is drawn.
    bool raster(const std::int64_t* n, int count) {
        if (count < 4) return true;
        const std::int64_t w = n[2], h = n[3], m = limits.maximumPixels;
        if (w > m || h > m) return false;
        return h == 0 || w <= m / h;
    }
    bool carriageReturn() {
        maxX = std::max(maxX, x);
        x = 0;
        return true;
    }
    bool newLine() {
        if (y + 6 > limits.maximumPixels) return false;
        y += 6;
        maxX = std::max(maxX, x);
        x = 0;
        return true;
    }
    bool sixel(int bits, std::int64_t n) {
        // n is tested first: with both x and n within the limit, their sum cannot overflow.
        if (n > limits.maximumPixels || x + n > limits.maximumPixels) return false;
        // For "F" the value is 7: three pixels set, the lowest at index 2. Repeated 10 times at y
        // = 6 it adds 30 writes and raises maxY to 9. A "?" has no bits, so it widens the image
        // without making it taller.
        if (const int set = std::popcount(static_cast<unsigned>(bits)); set > 0) {
            // Overlapping runs count each time, which bounds the drawing work even when the bitmap
            // is small. Dividing what is left of the budget avoids overflow in n * set.
            if (n > (limits.maximumPixelWrites - pixelWrites) / set) return false;
            pixelWrites += n * set;
            const int bottom = 31 - std::countl_zero(static_cast<unsigned>(bits));
            if (y + bottom + 1 > limits.maximumPixels) return false;
            maxY = std::max(maxY, y + bottom + 1);
        }
        x += n;
        return validDimensions(std::max(maxX, x), maxY, limits.maximumPixels);
    }
};

// Borrows the palette, the default colours and the pixel buffer, all of which must outlive the
// walk.
struct DrawingPass {
    SixelPalette& palette;
    std::span<const Color> defaults;
    std::uint8_t* pixels;
    std::int64_t width, height;
    std::int64_t x = 0, y = 0;
    std::int64_t reg = kCurrentRegisterAtStart;
    std::uint8_t colourBytes[4]{};
    // False after each "#", so the register is looked up once at the next visible run and not for
    // every character.
    bool colourKnown = false;

    void refreshColour() {
        const std::uint32_t c = palette.lookup(reg, defaults);
        colourBytes[0] = static_cast<std::uint8_t>(c >> 24);
        colourBytes[1] = static_cast<std::uint8_t>(c >> 16);
        colourBytes[2] = static_cast<std::uint8_t>(c >> 8);
        colourBytes[3] = static_cast<std::uint8_t>(c);
        colourKnown = true;
    }
    bool colour(const std::int64_t* n, int count) {
        reg = n[0];
        // Five numbers define the register as well as select it: "#1;2;100;0;0" makes register 1
        // pure red. Pixels already drawn keep their old colour, since the bitmap holds bytes and
        // not register numbers.
        if (count >= 5) {
            if (n[1] == 2) {
                palette.define(reg, packRgb(percentTo8(n[2]), percentTo8(n[3]), percentTo8(n[4])));
            } else if (n[1] == 1) {
                palette.define(reg, sixelHlsToRgb(n[2], n[3], n[4]));
            }
        }
        colourKnown = false;
        return true;
    }
    bool repeat(std::int64_t) const { return true; }
    bool raster(const std::int64_t*, int) { return true; }
    bool carriageReturn() {
        x = 0;
        return true;
    }
    bool newLine() {
        y += 6;
        x = 0;
        return true;
    }
    bool sixel(int bits, std::int64_t n) {
        // The sizing pass bounded every write; this check per run keeps a
        // fault in it from ever writing outside the bitmap.
        if (bits != 0 && x >= 0 && x + n <= width) {
            if (!colourKnown) refreshColour();
            std::uint8_t pattern[4];
            std::memcpy(pattern, colourBytes, 4);
            for (int k = 0; k < 6; ++k) {
                // Unset bits leave the pixel alone, so a band can be built up in several colours
                // with "$" between them.
                if (!(bits & (1 << k))) continue;
                if (y + k >= height) break;
                std::uint8_t* out = pixels + ((y + k) * width + x) * 4;
                for (std::int64_t i = 0; i < n; ++i, out += 4)
                    std::memcpy(out, pattern, 4);
            }
        }
        x += n;
        return true;
    }
};

}  // namespace

// A fixed register is found by index, a larger one by searching the few used slots. Redefining a
// larger register reuses its slot, even when all slots are taken.
void SixelPalette::define(std::int64_t reg, std::uint32_t rgba) {
    if (reg < 0) return;
    if (reg < static_cast<std::int64_t>(kRegisters)) {
        colors_[static_cast<std::size_t>(reg)] = rgba;
        defined_[static_cast<std::size_t>(reg)] = true;
        return;
    }
    for (std::size_t i = 0; i < highCount_; ++i) {
        if (high_[i].reg == reg) {
            high_[i].rgba = rgba;
            return;
        }
    }
    if (highCount_ < kHighRegisters) high_[highCount_++] = {reg, rgba};
}

std::uint32_t SixelPalette::lookup(std::int64_t reg, std::span<const Color> defaults) const {
    if (reg < 0) return 0;
    if (reg >= static_cast<std::int64_t>(kRegisters)) {
        for (std::size_t i = 0; i < highCount_; ++i)
            if (high_[i].reg == reg) return high_[i].rgba;
        return 0;
    }
    // The defined flag decides, not the stored colour: clear() leaves old colours in the table.
    const auto s = static_cast<std::size_t>(reg);
    if (defined_[s]) return colors_[s];
    if (s < defaults.size()) {
        const Color& c = defaults[s];
        return packRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
    }
    return 0;
}

std::uint32_t sixelHlsToRgb(std::int64_t hue, std::int64_t lightness, std::int64_t saturation) {
    const std::int64_t H = std::clamp<std::int64_t>(hue, 0, 360);
    const std::int64_t L = std::clamp<std::int64_t>(lightness, 0, 100);
    const std::int64_t S = std::clamp<std::int64_t>(saturation, 0, 100);
    if (S == 0) {
        const int grey = percentTo8(L);
        return packRgb(grey, grey, grey);
    }
    // Turns the hue so that red lies at 0, as the sectors below expect: 120 becomes 0, and 0
    // becomes 240, which is blue.
    const double h = static_cast<double>((H + 240) % 360);
    const double l = static_cast<double>(L);
    // Half the spread between the strongest and weakest channel, in percent. Lightness 50 with
    // saturation 100 gives 50, so max is 100 and min 0; at lightness 0 or 100 it is 0, leaving
    // black or white.
    const double c = (1.0 - std::fabs(2.0 * l / 100.0 - 1.0)) * static_cast<double>(S) * 0.5;
    const double max = l + c, min = l - c, d = max - min;
    double r = 0, g = 0, b = 0;
    // Each 60-degree sector has one channel at max, one at min and one sliding between them. Hue
    // 180 turns to 60, where red and green are both 100: yellow.
    switch (static_cast<int>(h) / 60) {
        case 0:
            r = max;
            g = min + h / 60.0 * d;
            b = min;
            break;
        case 1:
            r = min + (120.0 - h) / 60.0 * d;
            g = max;
            b = min;
            break;
        case 2:
            r = min;
            g = max;
            b = min + (h - 120.0) / 60.0 * d;
            break;
        case 3:
            r = min;
            g = min + (240.0 - h) / 60.0 * d;
            b = max;
            break;
        case 4:
            r = min + (h - 240.0) / 60.0 * d;
            g = min;
            b = max;
            break;
        default:
            r = max;
            g = min;
            b = min + (360.0 - h) / 60.0 * d;
            break;
    }
    const auto channel = [](double v) { return percentTo8(static_cast<std::int64_t>(v)); };
    return packRgb(channel(r), channel(g), channel(b));
}

// Uses the palette_ member as working state, so one decoder must not run two decodes at once.
std::optional<SixelBitmap> SixelDecoder::decode(std::span<const std::uint8_t> data,
                                                std::span<const Color> defaults) {
    if (data.empty() || static_cast<std::int64_t>(data.size()) > limits_.maximumInputBytes)
        return std::nullopt;
    SizingPass sizing{limits_};
    if (!walkSixel(data, sizing)) return std::nullopt;
    // The last line may end without "-" or "$", so its width is still in x.
    const std::int64_t width = std::max(sizing.maxX, sizing.x);
    const std::int64_t height = sizing.maxY;
    if (width <= 0 || height <= 0) return std::nullopt;
    if (!validDimensions(width, height, limits_.maximumPixels)) return std::nullopt;
    // SixelLimits can be set by the caller to more than an int holds, while SixelBitmap stores
    // ints.
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        return std::nullopt;

    SixelBitmap bitmap;
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);
    // Zero is fully transparent, which is what pixels never drawn remain.
    bitmap.rgba.assign(static_cast<std::size_t>(width * height) * 4, 0);
    palette_.clear();
    DrawingPass drawing{palette_, defaults, bitmap.rgba.data(), width, height};
    // The result needs no test: these tokens passed the first walk, and no DrawingPass method
    // returns false.
    walkSixel(data, drawing);
    palette_.clear();
    return bitmap;
}

}  // namespace tervix
