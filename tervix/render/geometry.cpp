/*
 * Packs a float colour into 32 bits, clamping channels first: 0.5 becomes 128, 1.2 becomes 255.
 */
#include "tervix/render/geometry.h"

#include <cmath>

namespace tervix::render {

std::uint32_t Rgba::argb32() const {
    auto byte = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace tervix::render
