// Decoding a sixel image (the data of a DCS "q" string) into an RGBA bitmap
// within fixed limits. Two passes over the same tokens: the first sizes the
// image and tests every limit, the second draws into a bitmap allocated once
// at its final size. A broken limit drops the image whole. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tervix/core/storage/color.h"

namespace tervix {

struct SixelLimits {
    std::int64_t maximumInputBytes = 67'108'864;
    // Also the bound of any single width, height, coordinate or repeat count.
    std::int64_t maximumPixels = 16'777'216;
    std::int64_t maximumPixelWrites = 67'108'864;
};

struct SixelBitmap {
    int width = 0;
    int height = 0;
    // width x height pixels, rows from the top: red, green, blue, alpha.
    std::vector<std::uint8_t> rgba;
};

// The colour registers of one image. A fixed table for registers 0 to 1023,
// and a few more slots for the first larger register numbers an image
// defines: a program naming a million registers costs no more than one
// naming two. A register number is never wrapped onto another register.
class SixelPalette {
  public:
    static constexpr std::size_t kRegisters = 1024;
    static constexpr std::size_t kHighRegisters = 16;
    void clear() {
        defined_.fill(false);
        highCount_ = 0;
    }
    // A large register beyond the spare slots stays undefined.
    void define(std::int64_t reg, std::uint32_t rgba);
    // Red in the top byte, alpha in the low one. An undefined register falls
    // back to the terminal's default colour of that number, else transparent.
    std::uint32_t lookup(std::int64_t reg, std::span<const Color> defaults) const;

  private:
    struct HighRegister {
        std::int64_t reg;
        std::uint32_t rgba;
    };
    std::array<std::uint32_t, kRegisters> colors_{};
    std::array<bool, kRegisters> defined_{};
    std::array<HighRegister, kHighRegisters> high_{};
    std::size_t highCount_ = 0;
};

// HLS as sixel gives it (hue 0 is blue, 120 red), in 0..360 and 0..100,
// to an opaque colour, red in the top byte.
std::uint32_t sixelHlsToRgb(std::int64_t hue, std::int64_t lightness, std::int64_t saturation);

class SixelDecoder {
  public:
    explicit SixelDecoder(SixelLimits limits = {}) : limits_(limits) {}
    // None when a limit is broken or the image has no pixel. `defaults` are
    // the terminal's default colours, 16 bits a channel.
    std::optional<SixelBitmap> decode(std::span<const std::uint8_t> data,
                                      std::span<const Color> defaults);
    const SixelLimits& limits() const { return limits_; }

  private:
    SixelLimits limits_;
    SixelPalette palette_;  // kept between images: 5 KiB not allocated per image
};

}  // namespace tervix
