// Where the GPU tests write images for a person to look at.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/glyph_atlas.h"

#ifndef ORVANE_GPU_ARTIFACTS
#define ORVANE_GPU_ARTIFACTS "test-artifacts/gpu"
#endif

namespace tervix::gpu::testing {

inline QString artifactPath(const std::string& name) {
    const QString dir = QString::fromUtf8(ORVANE_GPU_ARTIFACTS);
    QDir().mkpath(dir);
    return dir + "/" + QString::fromStdString(name);
}

// Premultiplied RGBA rows from the top.
inline QImage rgbaImage(const std::vector<std::uint8_t>& rgba, int width, int height) {
    return QImage(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied)
        .copy();
}

// An atlas with its first row at the bottom, as texture coordinates count
// it (v = 0), so glyphs stand upright; coverage as white on black, colour
// over a mid grey so transparent parts show.
inline QImage atlasImage(const GlyphAtlas& atlas) {
    const int s = atlas.size();
    QImage image(s, s, QImage::Format_ARGB32);
    const auto data = atlas.data();
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * s + x;
            if (atlas.format() == GlyphAtlasFormat::grayscale) {
                const int c = data[i];
                image.setPixel(x, s - 1 - y, qRgb(c, c, c));
            } else {
                const std::uint8_t* p = &data[i * 4];
                const int k = 255 - p[3];
                image.setPixel(
                    x, s - 1 - y,
                    qRgb(p[2] + 128 * k / 255, p[1] + 128 * k / 255, p[0] + 128 * k / 255));
            }
        }
    return image;
}

}  // namespace tervix::gpu::testing
