// How far two frames of the same size are apart, channel by channel.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace tervix::gpu::testing {

struct ImageDifference {
    int maxDifference = 0;  // the largest channel difference
    long pixelsOver = 0;    // pixels with a channel off by more than the tolerance
    double shareOver = 0;   // pixelsOver of all pixels
};

// Both images are compared as premultiplied RGBA. map, when given, shows
// the pixels over the tolerance in red and the others in grey by difference.
inline ImageDifference imageDifference(const QImage& first, const QImage& second, int tolerance,
                                       QImage* map = nullptr) {
    const QImage a = first.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ImageDifference d;
    if (a.size() != b.size()) {
        d.maxDifference = 255;
        d.pixelsOver = static_cast<long>(a.width()) * a.height();
        d.shareOver = 1;
        return d;
    }
    if (map) *map = QImage(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            int worst = 0;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(pa[x * 4 + c] - pb[x * 4 + c]));
            d.maxDifference = std::max(d.maxDifference, worst);
            if (worst > tolerance) ++d.pixelsOver;
            if (map)
                map->setPixel(x, y,
                              worst > tolerance
                                  ? qRgb(255, 0, 0)
                                  : qRgb(std::min(255, worst * 4), std::min(255, worst * 4),
                                         std::min(255, worst * 4)));
        }
    }
    const long total = static_cast<long>(a.width()) * a.height();
    d.shareOver = total ? static_cast<double>(d.pixelsOver) / static_cast<double>(total) : 0;
    return d;
}

}  // namespace tervix::gpu::testing
