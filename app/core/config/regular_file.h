// A file opened once for reading, and only when it is a regular file: opened
// without blocking (a FIFO with no writer or a device never holds up the
// caller) and checked through the open descriptor, so a name swapped for
// something else between a look and the open is never waited on. What the
// configuration reader, the previews and the background picture read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/posix/fd.h"
#include "support/result.h"

namespace app {

class RegularFile {
  public:
    // Fails with the operating system's message, "is a folder" or "is not a
    // regular file".
    static Result<RegularFile> open(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // The whole file from its start, whatever was read before; fails with
    // EFBIG when it holds more than `limit` bytes (it may grow meanwhile).
    Result<std::string> readAll(std::size_t limit) const;

  private:
    RegularFile(posix::Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    posix::Fd fd_;
    std::uint64_t size_ = 0;
};

// open, then readAll.
Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace app
