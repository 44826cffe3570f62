/*
 * Works out how one file stands in its git work tree and how many of its lines differ from HEAD.
 * The path is resolved and made relative to the work tree, a status list limited to it yields two
 * porcelain letters, and those become the label; HEAD's tree then serves a rename check and the
 * line counts. One deadline, set before the repository is opened, stops the diffs through a
 * progress callback and is looked at again between steps. A repository that cannot be opened gives
 * no status, while a failed diff gives only no rename or zero counts.
 */
#include "app/core/preview/git_status.h"

#include <git2.h>

#include <filesystem>
#include <memory>

namespace app {

namespace {

// libgit2's global state is reference-counted: held for one load.
struct Library {
    Library() { git_libgit2_init(); }
    ~Library() { git_libgit2_shutdown(); }
    // A copy would call shutdown without an init of its own and unbalance the count.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// Frees a libgit2 handle with its matching function at the end of the scope, so that every early
// return releases what was opened so far. The pointer is open to callers because libgit2 hands its
// objects out through a pointer to a pointer, given as &x.p; filling one twice would leak the
// first object.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p) Free(p);
    }
};

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time neither shortens nor extends it.
struct Deadline {
    Clock::time_point end;
    bool passed() const { return Clock::now() > end; }
};

// The payload must be the Deadline of the running load. A nonzero return makes libgit2 abandon the
// diff, which its caller then sees as an error.
int abortWhenLate(const git_diff*, const char*, const char*, void* payload) {
    return static_cast<Deadline*>(payload)->passed() ? -1 : 0;
}

// Porcelain v1's two letters for one status entry.
std::pair<char, char> porcelainLetters(unsigned flags) {
    if (flags & GIT_STATUS_IGNORED) return {'!', '!'};
    // A file taken out of the index but still on disk has INDEX_DELETED with WT_NEW. INDEX_DELETED
    // is not among the exceptions, so it counts as untracked.
    if ((flags & GIT_STATUS_WT_NEW) &&
        !(flags & (GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_RENAMED |
                   GIT_STATUS_INDEX_TYPECHANGE)))
        return {'?', '?'};
    // The two sides are filled independently: INDEX_MODIFIED with WT_MODIFIED gives "MM",
    // INDEX_NEW with WT_DELETED gives "AD". A side without a flag keeps its space.
    char index = ' ', tree = ' ';
    if (flags & GIT_STATUS_INDEX_NEW)
        index = 'A';
    else if (flags & GIT_STATUS_INDEX_DELETED)
        index = 'D';
    else if (flags & GIT_STATUS_INDEX_RENAMED)
        index = 'R';
    else if (flags & GIT_STATUS_INDEX_TYPECHANGE)
        index = 'T';
    else if (flags & GIT_STATUS_INDEX_MODIFIED)
        index = 'M';
    if (flags & GIT_STATUS_WT_DELETED)
        tree = 'D';
    else if (flags & GIT_STATUS_WT_RENAMED)
        tree = 'R';
    else if (flags & GIT_STATUS_WT_TYPECHANGE)
        tree = 'T';
    else if (flags & GIT_STATUS_WT_MODIFIED)
        tree = 'M';
    return {index, tree};
}

// A conflict's letters from its index stages: "AA" both added, "DD" both
// deleted, and a "U" in every other kind.
std::pair<char, char> conflictLetters(git_index* index, const char* path) {
    // A stage the conflict lacks stays null. The entries belong to the index and are not freed
    // here.
    const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
    if (git_index_conflict_get(&ancestor, &ours, &theirs, index, path) != 0) return {'U', 'U'};
    if (!ancestor && ours && theirs) return {'A', 'A'};
    if (ancestor && !ours && !theirs) return {'D', 'D'};
    return {'U', 'U'};
}

// Whether the staged changes rename some file of HEAD to `path`; a status
// limited to the one path cannot see the file it came from.
bool stagedAsRename(git_repository* repo, git_tree* head, git_index* index, const std::string& path,
                    Deadline& deadline) {
    // No pathspec is set: the old name may be anywhere in HEAD, so all staged changes are compared
    // and then paired by similarity. An error, or the deadline, reads as "no rename".
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.progress_cb = abortWhenLate;
    options.payload = &deadline;
    Owned<git_diff, git_diff_free> diff;
    if (git_diff_tree_to_index(&diff.p, repo, head, index, &options) != 0) return false;
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    if (git_diff_find_similar(diff.p, &find) != 0) return false;
    for (std::size_t i = 0; i < git_diff_num_deltas(diff.p); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.p, i);
        if (delta->status == GIT_DELTA_RENAMED && delta->new_file.path &&
            path == delta->new_file.path)
            return true;
    }
    return false;
}

// Lines added and removed in the work tree (with the index) against HEAD,
// as "git diff HEAD --numstat" counts them; a binary file counts 0 and 0.
std::pair<std::int64_t, std::int64_t> lineCounts(git_repository* repo, git_tree* head,
                                                 const std::string& path, Deadline& deadline) {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    // libgit2 wants a mutable char*, hence the copy; it and the array must outlive the diff call.
    std::string spec = path;
    char* specs[] = {spec.data()};
    options.pathspec = {specs, 1};
    // The path is taken literally, so a name such as "a[1].txt" is not read as a pattern.
    options.flags = GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.progress_cb = abortWhenLate;
    options.payload = &deadline;
    Owned<git_diff, git_diff_free> diff;
    if (git_diff_tree_to_workdir_with_index(&diff.p, repo, head, &options) != 0) return {0, 0};
    if (git_diff_num_deltas(diff.p) == 0) return {0, 0};
    Owned<git_patch, git_patch_free> patch;
    // The pathspec names a single file, so delta 0 is the one wanted. libgit2 may succeed and
    // still give no patch, as for a binary file, hence the null test.
    if (git_patch_from_diff(&patch.p, diff.p, 0) != 0 || !patch.p) return {0, 0};
    if (git_patch_get_delta(patch.p)->flags & GIT_DIFF_FLAG_BINARY) return {0, 0};
    std::size_t added = 0, removed = 0;
    if (git_patch_line_stats(nullptr, &added, &removed, patch.p) != 0) return {0, 0};
    return {std::int64_t(added), std::int64_t(removed)};
}

}  // namespace

// The order of the tests decides mixed pairs: "AM" is Added, "MD" is Deleted and "RM" is Renamed.
// What is left, an "M" or a "T", is Modified.
std::string GitStatus::labelFor(char index, char workTree) {
    const auto has = [&](char c) { return index == c || workTree == c; };
    if (index == ' ' && workTree == ' ') return "Unchanged";
    if (index == '?' && workTree == '?') return "Untracked";
    if (index == '!' && workTree == '!') return "Ignored";
    if (has('U')) return "Conflict";
    if (has('A')) return "Added";
    if (has('D')) return "Deleted";
    if (has('R')) return "Renamed";
    return "Modified";
}

std::optional<GitStatus> GitStatus::load(const std::string& path) {
    Deadline deadline{Clock::now() + kTimeLimit};
    const std::filesystem::path file(path);
    const std::string folder = file.parent_path().string();
    // Declared before every libgit2 handle below, because locals are destroyed in reverse order:
    // the handles must be freed before the library shuts down.
    Library library;
    Owned<git_repository, git_repository_free> repo;
    // With no flags the search starts in the file's folder and climbs through its parents, so a
    // file in "/r/src" finds the repository of "/r".
    if (git_repository_open_ext(&repo.p, folder.c_str(), 0, nullptr) != 0) return std::nullopt;
    if (git_repository_is_bare(repo.p)) return std::nullopt;
    const char* workdir = git_repository_workdir(repo.p);
    if (!workdir) return std::nullopt;
    // The path inside the work tree, as git names it.
    std::error_code error;
    // Both paths are resolved the same way, or a symbolic link in one of them would spoil the
    // comparison. The weak form also accepts a file that no longer exists. With base "/r",
    // "/r/src/a.c" becomes "src/a.c", while "/s/a.c" becomes "../s/a.c" and is refused.
    const std::filesystem::path base = std::filesystem::weakly_canonical(workdir, error);
    if (error) return std::nullopt;
    const std::filesystem::path real = std::filesystem::weakly_canonical(file, error);
    if (error) return std::nullopt;
    const std::filesystem::path relative = real.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    const std::string name = relative.generic_string();
    // Inside the git directory itself: no work-tree file.
    if (name == ".git" || name.rfind(".git/", 0) == 0) return std::nullopt;

    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // A folder git does not know is listed whole ("?? src/"), which the
    // file's exact path would not match: the walk goes into such folders,
    // so that a file inside one is untracked (or ignored) itself.
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                    GIT_STATUS_OPT_INCLUDE_IGNORED | GIT_STATUS_OPT_RECURSE_IGNORED_DIRS |
                    GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
    std::string spec = name;
    char* specs[] = {spec.data()};
    options.pathspec = {specs, 1};
    Owned<git_status_list, git_status_list_free> list;
    if (git_status_list_new(&list.p, repo.p, &options) != 0) return std::nullopt;
    if (deadline.passed()) return std::nullopt;

    Owned<git_index, git_index_free> index;
    if (git_repository_index(&index.p, repo.p) != 0) return std::nullopt;
    Owned<git_object, git_object_free> headObject;
    Owned<git_tree, git_tree_free> head;
    // Fails in a repository without a commit. The head then stays null, and the load goes on
    // without a rename check and with counts of 0.
    if (git_revparse_single(&headObject.p, repo.p, "HEAD^{tree}") == 0)
        git_tree_lookup(&head.p, repo.p, git_object_id(headObject.p));

    // A file without a status entry is unchanged, which two spaces stand for.
    std::pair<char, char> letters{' ', ' '};
    if (git_status_list_entrycount(list.p) > 0) {
        const git_status_entry* entry = git_status_byindex(list.p, 0);
        letters = entry->status & GIT_STATUS_CONFLICTED ? conflictLetters(index.p, name.c_str())
                                                        : porcelainLetters(entry->status);
        // Only an added file can turn out to be a rename, so the diff of the whole tree is spared
        // for the others.
        if (letters.first == 'A' && head.p &&
            stagedAsRename(repo.p, head.p, index.p, name, deadline))
            letters.first = 'R';
    }
    GitStatus status{labelFor(letters.first, letters.second), 0, 0};
    if (head.p && letters.first != '?' && letters.first != '!') {
        const auto [added, removed] = lineCounts(repo.p, head.p, name, deadline);
        status.added = added;
        status.removed = removed;
    }
    // A diff stopped by the deadline looks like "no rename" or 0 and 0, so a late result is
    // dropped rather than shown with wrong values.
    if (deadline.passed()) return std::nullopt;
    return status;
}

}  // namespace app
