/*
 * Creates folders, reads whole files and writes them, reporting failures of the writing calls as
 * errors built from errno. The writers share write_and_close, and replace_file builds on
 * write_new_file: it writes a sibling file first and renames it over the target only after the
 * write and close succeeded.
 */
#include "support/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/posix/fd.h"
#include "support/posix/pty.h"

namespace posix {
namespace {

Result<void> write_and_close(Fd fd, std::string_view text) {
    ORVANE_TRY(write_all(fd.get(), text.data(), text.size()));
    // A delayed write error may surface only at close, so its result is checked; release gives up
    // ownership first, so that the destructor doesn't close the number a second time.
    if (::close(fd.release()) != 0) return support::os_error(errno);
    return {};
}

}  // namespace

Result<void> make_folders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return {};
    std::filesystem::path prefix;
    // Walks down from the top: "/a/b" tries "/", "/a", then "/a/b". Folders already there give
    // EEXIST and are passed over without a chmod.
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), mode) == 0) {
            // mkdir applies the umask; the folder gets the mode it was asked for.
            if (::chmod(prefix.c_str(), mode) != 0) return support::os_error(errno);
            continue;
        }
        if (errno != EEXIST) return support::os_error(errno);
    }
    // EEXIST is also what mkdir gives for a plain file, so the final path is checked here; stat
    // follows links, so a link to a folder is accepted.
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return support::os_error(errno);
    if (!S_ISDIR(st.st_mode)) return support::os_error(ENOTDIR);
    return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    // One allocation for a regular file, however large (the build id reads
    // the whole executable); the loop still reads to the end, whatever the
    // size said.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A failure midway drops what was read, so a caller never takes part of a file for the
            // whole.
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return support::os_error(errno);
    // Exactly `mode`, whatever the umask took away.
    if (::fchmod(fd.get(), mode) != 0) return support::os_error(errno);
    return write_and_close(std::move(fd), text);
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // A leftover temporary file would make the exclusive create below fail; having none is the
    // usual case.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return support::os_error(errno);
    ORVANE_TRY(write_new_file(temporary, text, mode));
    // The sibling lies in the same folder, so rename can swap it in as one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) return support::os_error(errno);
    return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return support::os_error(errno);
    return write_and_close(std::move(fd), text);
}

}  // namespace posix
