#include "app/qt/widgets/cached_drawing.h"

#include <QPainter>
#include <QRegion>

#include <cmath>

namespace app {

QImage drawnImage(QSize size, double scale, const std::function<void(QPainter&)>& draw) {
    QImage image;
    redrawImage(image, size, scale, draw);
    return image;
}

void redrawImage(QImage& image, QSize size, double scale,
                 const std::function<void(QPainter&)>& draw) {
    const QSize pixels =
        QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)))
            .expandedTo(QSize(1, 1));
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied ||
        !image.isDetached())
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw(p);
}

void copyRegion(QPainter& painter, const QRegion& region, const QImage& image) {
    const double scale = image.devicePixelRatio();
    for (const QRect& r : region)
        painter.drawImage(
            QRectF(r), image,
            QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
}

}  // namespace app
