#include "app/qt/widgets/cached_drawing.h"

#include <QPainter>
#include <QRegion>

#include <cmath>

namespace app {

QImage drawnImage(QSize size, double scale, const std::function<void(QPainter&)>& draw) {
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw(p);
    return image;
}

void copyRegion(QPainter& painter, const QRegion& region, const QImage& image) {
    const double scale = image.devicePixelRatio();
    for (const QRect& r : region)
        painter.drawImage(
            QRectF(r), image,
            QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
}

}  // namespace app
