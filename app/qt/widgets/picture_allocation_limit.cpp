/*
 * Compares a picture's size at four bytes a pixel with Qt's limit, in 64 bits so that large sides
 * don't overflow.
 */
#include "app/qt/widgets/picture_allocation_limit.h"

#include <QImageReader>

namespace app {

std::optional<std::string> overAllocationLimit(QSize size) {
    // Megabytes to bytes: 128 becomes 134217728. A limit of zero means none.
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (!size.isValid() || limit <= 0 || qint64(size.width()) * size.height() * 4 <= limit)
        return std::nullopt;
    return std::to_string(size.width()) + " \u00D7 " + std::to_string(size.height()) +
           " pixels, more than a picture may take (" + std::to_string(limit >> 20) + " MB)";
}

}  // namespace app
