// The glyph atlases a renderer gets on a device: never larger than the
// device's largest texture, with the recommended maxima below that.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"

namespace tervix {
namespace {

struct AtlasCase {
    const char* atlasMax;  // TERVIX_ATLAS_MAX, or null for unset
    int maxTextureSize;
    int side, grayscaleMax, colorMax;
};

TEST(GlAtlasOptions, AtlasesStayWithinTheDevicesLargestTexture) {
    const char* kept = std::getenv("TERVIX_ATLAS_MAX");
    // Copied, because the pointer from getenv may be invalidated by the setenv calls below.
    const std::optional<std::string> previous =
        kept ? std::optional<std::string>(kept) : std::nullopt;
    // Unset, the maxima are 8192 and 4096, cut to the device's limit: 2048 gives 2048 for both. A
    // value replaces both before the cut, so 16384 on 8192 gives 8192, and 2000 on 4096 stays
    // 2000. The side is 1024 unless the device allows less, as with 512.
    const AtlasCase cases[] = {
        {nullptr, 16384, 1024, 8192, 4096}, {nullptr, 8192, 1024, 8192, 4096},
        {nullptr, 4096, 1024, 4096, 4096},  {nullptr, 2048, 1024, 2048, 2048},
        {nullptr, 512, 512, 512, 512},      {"16384", 16384, 1024, 16384, 16384},
        {"16384", 8192, 1024, 8192, 8192},  {"2000", 4096, 1024, 2000, 2000},
    };
    for (const AtlasCase& c : cases) {
        SCOPED_TRACE(std::string(c.atlasMax ? c.atlasMax : "unset") + " on a device of " +
                     std::to_string(c.maxTextureSize));
        if (c.atlasMax)
            setenv("TERVIX_ATLAS_MAX", c.atlasMax, 1);
        else
            unsetenv("TERVIX_ATLAS_MAX");
        const gpu::GlyphEntriesOptions options =
            GlTerminalFrameEncoder::glyphOptions(c.maxTextureSize);
        // EXPECT rather than ASSERT, so a failing case does not return before the environment is
        // restored.
        EXPECT_EQ(options.atlasSize, c.side);
        EXPECT_EQ(options.grayscaleMaxSize, c.grayscaleMax);
        EXPECT_EQ(options.colorMaxSize, c.colorMax);
    }
    if (previous)
        setenv("TERVIX_ATLAS_MAX", previous->c_str(), 1);
    else
        unsetenv("TERVIX_ATLAS_MAX");
}

}  // namespace
}  // namespace tervix
