/*
 * Reads the file within the size limit, checks the picture's dimensions, and only then decodes it,
 * turning each failure into a message that starts with the path.
 */
#include "app/qt/config/background_picture_file.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <string>

#include "app/core/config/regular_file.h"
#include "app/qt/widgets/picture_allocation_limit.h"

namespace app {
namespace {

// Whole units of 2^20 bytes, rounded down.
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
    // Shares the string's storage without copying, so `bytes` must outlive the buffer and the
    // reader.
    QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before `read`, so an oversized picture is refused before its pixels are decoded.
    if (std::optional<std::string> why = overAllocationLimit(reader.size()))
        return fail(name + " is " + *why);
    QImage image = reader.read();
    if (image.isNull())
        return fail(name + " is not a picture the app can read (" + reader.errorString().toStdString() + ")");
    return image;
}

}  // namespace app
