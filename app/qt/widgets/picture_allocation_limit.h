// Qt's image readers refuse a picture whose pixels, at four bytes each (its
// decoders make 32-bit images of most files, a 1-bit PNG included), would
// pass QImageReader::allocationLimit, and say so only on standard error.
// Callers look at the size in the file's header first, so they can say why.
#pragma once

#include <QSize>

#include <optional>
#include <string>

namespace app {

// Why a picture of this size would not be decoded ("12000 × 12000 pixels,
// more than a picture may take (128 MB)"); none when it fits, or when its
// size is unknown.
std::optional<std::string> overAllocationLimit(QSize size);

}  // namespace app
