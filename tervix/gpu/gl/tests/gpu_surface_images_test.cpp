/*
 * Compares pairs of small images and checks the reported counts of differing, total and
 * non-uniform pixels. A pair matches only if the sizes agree, no colour differs and the picture is
 * not one flat colour.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "tervix/gpu/gl/gpu_surface_comparison.h"

namespace tervix {
namespace {

QImage filled(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(GpuSurfaceImages, ComparesColourButNeverAlphaAndNeedsAPicture) {
    // Two of the 12 pixels are painted over the flat background, which gives the non-uniform count
    // of 2 in the cases below.
    QImage drawn = filled(QSize(4, 3), qRgba(10, 20, 30, 255));
    drawn.setPixel(1, 1, qRgba(200, 0, 0, 255));
    drawn.setPixel(2, 2, qRgba(200, 0, 0, 255));

    // QImage copies share their pixels until one is written. The setPixel calls detach this copy,
    // so drawn keeps its alpha of 255 while each pixel here gets 0x10.
    QImage alphaOnly = drawn;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            alphaOnly.setPixel(x, y, (alphaOnly.pixel(x, y) & 0x00FFFFFF) | 0x10000000);
    QImage oneOff = drawn;
    // Blue goes from 30 to 31 in a single pixel: one step in one channel already counts as a
    // difference.
    oneOff.setPixel(3, 0, qRgba(10, 20, 31, 255));

    const struct {
        const char* name;
        QImage widget;
        QImage layer;
        GpuSurfaceComparison expected;
        bool matches;
    } cases[] = {
        {"identical", drawn, drawn, {0, 12, 2, std::nullopt}, true},
        {"alpha differs only", drawn, alphaOnly, {0, 12, 2, std::nullopt}, true},
        {"one pixel differs", drawn, oneOff, {1, 12, 2, std::nullopt}, false},
        {"blank on both",
         filled(QSize(4, 3), qRgb(1, 2, 3)),
         filled(QSize(4, 3), qRgb(1, 2, 3)),
         {0, 12, 0, std::nullopt},
         false},
        {"other size",
         drawn,
         filled(QSize(3, 3), qRgb(1, 2, 3)),
         {0, 0, 0, "surfaces produced different buffer sizes"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GpuSurfaceComparison result = compareSurfaceImages(c.widget, c.layer);
        EXPECT_EQ(result.differingPixels, c.expected.differingPixels);
        EXPECT_EQ(result.totalPixels, c.expected.totalPixels);
        EXPECT_EQ(result.nonUniformPixels, c.expected.nonUniformPixels);
        EXPECT_EQ(result.unavailableReason, c.expected.unavailableReason);
        EXPECT_EQ(result.matches(), c.matches);
    }
}

}  // namespace
}  // namespace tervix
