// A previewed file's state in git: one of eight labels and the lines added
// and removed against the last commit. Read through libgit2, which runs none
// of the repository's hooks, filter or diff drivers, and never writes the
// index; a status that takes longer than kTimeLimit is given up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct GitStatus {
    // "Unchanged", "Untracked", "Ignored", "Conflict", "Added", "Deleted",
    // "Renamed" or "Modified"; the badge compares with "Unchanged".
    std::string label;
    std::int64_t added = 0;
    std::int64_t removed = 0;

    friend bool operator==(const GitStatus&, const GitStatus&) = default;

    static constexpr std::chrono::seconds kTimeLimit{2};

    // None when the file is outside any work tree, the repository cannot be
    // read, or the limit passed. Blocks: never call it on the main thread.
    static std::optional<GitStatus> load(const std::string& path);

    // The label of the two porcelain status letters (index, work tree).
    static std::string labelFor(char index, char workTree);
};

}  // namespace app
