/*
 * Reads a file whole through a single descriptor. open checks what kind of file it got and records
 * its size, readAll takes that size as a first guess for its buffer, and readRegularFile chains
 * the two and passes on the error of whichever fails.
 */
#include "app/core/config/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app {

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
    posix::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return Error(std::strerror(errno), errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error(std::strerror(errno), errno);
    if (!S_ISREG(st.st_mode)) return Error(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    return RegularFile(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

Result<std::string> RegularFile::readAll(std::size_t limit) const {
    if (size_ > limit) return Error(std::strerror(EFBIG), EFBIG);
    // The size may change under us: read up to one byte past the limit.
    std::string data(static_cast<std::size_t>(size_) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > limit) break;
            // Growth stops at limit + 1, the one byte that proves the file too long. With a limit
            // of 100 and 10 bytes at opening, the buffer goes 11, 23, 47, 95, 101.
            data.resize(std::min(limit + 1, data.size() * 2 + 1));
        }
        // Reading at an explicit offset leaves the descriptor's own position alone, so repeated
        // calls start from byte 0.
        const ssize_t n = ::pread(fd_.get(), data.data() + used, data.size() - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(std::strerror(errno), errno);
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    if (data.size() > limit) return Error(std::strerror(EFBIG), EFBIG);
    return data;
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
    Result<RegularFile> file = RegularFile::open(path);
    if (!file.ok()) return file.error();
    return file->readAll(limit);
}

}  // namespace app
