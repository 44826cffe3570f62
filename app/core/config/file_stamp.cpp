/*
 * Takes a file's stamp from a single stat call, so its fields come from one look at the file. Any
 * stat failure gives none, not only a missing file.
 */
#include "app/core/config/file_stamp.h"

#include <sys/stat.h>

namespace app {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev,
                     st.st_ino,
                     std::int64_t(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec),
                     st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec),
                     st.st_ctim.tv_nsec};
}

}  // namespace app
