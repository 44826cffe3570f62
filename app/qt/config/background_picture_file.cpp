#include "app/qt/config/background_picture_file.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <string>

#include "app/core/config/regular_file.h"

namespace app {
namespace {

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

Result<QImage> readBackgroundPicture(const std::filesystem::path& path, std::size_t limit) {
    const std::string name = path.string();
    Result<std::string> bytes = readRegularFile(path, limit);
    if (!bytes.ok()) {
        if (bytes.error().code == EFBIG) return fail(name + " is larger than " + megabytes(limit), EFBIG);
        // The system's reasons are phrases of their own; ours go on the name.
        if (bytes.error().code != 0) return fail(name + ": " + bytes.message(), bytes.error().code);
        return fail(name + " " + bytes.message());
    }
    QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt refuses such a picture with a warning on standard error alone; the
    // size in its header says so first.
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const qint64 depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 allowed = qint64(QImageReader::allocationLimit()) << 20;
    if (allowed > 0 && size.isValid() && qint64(size.width()) * size.height() * depth / 8 > allowed)
        return fail(name + " is " + std::to_string(size.width()) + " \u00D7 " + std::to_string(size.height()) +
                    " pixels, more than a picture may take (" + megabytes(std::size_t(allowed)) + ")");
    QImage image = reader.read();
    if (image.isNull())
        return fail(name + " is not a picture the app can read (" + reader.errorString().toStdString() + ")");
    return image;
}

}  // namespace app
