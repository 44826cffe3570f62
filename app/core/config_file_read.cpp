/*
 * Reads a whole configuration file into memory, accepting only a regular file of valid UTF-8
 * within the given limit. The checks run on the opened descriptor rather than the path, so the
 * file examined is the file read.
 */
#include "app/core/config_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <unicode/utf8.h>

#include <algorithm>

namespace app {
namespace {

// Closes the descriptor on every return path of readConfigFile.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> readConfigFile(const std::filesystem::path& path, std::size_t limit) {
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the file
    // type can be checked.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return Error(std::strerror(errno), errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Error(std::strerror(errno), errno);
    if (!S_ISREG(st.st_mode)) return Error(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > limit) return Error("is larger than 1 MiB");
    // The size may change under us: read up to one byte past the limit.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        // The spare byte lets an unchanged file reach end of file without growing the buffer. A
        // 10-byte file starts with 11; if it grows and fills them, the buffer becomes 23, capped
        // at one past the limit.
        if (used == text.size()) {
            if (text.size() > limit) break;
            text.resize(std::min(limit + 1, text.size() * 2 + 1));
        }
        const ssize_t n = ::read(file.fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(std::strerror(errno), errno);
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    if (text.size() > limit) return Error("is larger than 1 MiB");
    // Control characters are allowed in a file (tabs, breaks); only the
    // encoding is checked here.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence.
        if (c < 0) return Error("is not UTF-8");
    }
    return text;
}

namespace GhosttyConfigError {
Error unreadable(const std::string& path) { return Error("Could not read Ghostty config: " + path); }
Error notFound() { return Error("No Ghostty config file was found."); }
Error tooManyIncludes() { return Error("Ghostty config includes too many files."); }
}  // namespace GhosttyConfigError

}  // namespace app
