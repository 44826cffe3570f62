// The picture the configuration's background-image names, read and decoded,
// or refused with a sentence a person can act on: only a regular file is
// read (a FIFO or a device never holds the reader up), none past a size
// limit, and none whose pixels would pass Qt's allocation limit.
#pragma once

#include <QImage>

#include <cstddef>
#include <filesystem>

#include "support/result.h"

namespace app {

// A picture file larger than this is not read.
inline constexpr std::size_t kBackgroundFileLimit = std::size_t(256) << 20;

// The decoded picture, or why not, naming the path ("/tmp/p is not a
// regular file", "/tmp/p.png is larger than 256 MB", ...). Safe off the
// main thread.
Result<QImage> readBackgroundPicture(const std::filesystem::path& path, std::size_t limit = kBackgroundFileLimit);

}  // namespace app
