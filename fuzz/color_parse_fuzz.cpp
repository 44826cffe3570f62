// Colour texts come from programs through OSC 4, 10, 11 and 12; the lenient
// reader must stay inside its bytes, and the strict parser must agree with it
// and round-trip through the written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tervix/core/storage/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tervix::Color;
    const auto lenient = Color::parseColor(std::span<const std::uint8_t>(data, size));
    const auto strict = Color::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (strict) {
        if (!lenient || *lenient != *strict) std::abort();
        if (Color::parse(strict->formatAsXcolor()) != strict) std::abort();
    }
    return 0;
}
