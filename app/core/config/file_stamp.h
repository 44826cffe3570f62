// What tells one state of a file from another without reading it: which
// file it is (device and inode: an editor that saves by renaming a new file
// over the old makes another), its size, and its modification and change
// times to the nanosecond. A save within the same tick of the file system's
// clock as the state last read keeps the modification time (an editor that
// empties the file and then writes it does both within one), but not the
// size or, for a file whose time is set back, the change time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace app {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    // The file's stamp, following links; none when it cannot be looked at
    // (it does not exist).
    static std::optional<FileStamp> of(const std::filesystem::path& file);
};

}  // namespace app
