/*
 * Turns a working directory into text such as "app/main" by climbing to the nearest directory that
 * has a ".git" entry. When that entry is not a directory, its "gitdir: " line leads to the git
 * directory, whose HEAD gives the branch. Both files go through readSmallFile(), which bounds
 * their size, and are checked as UTF-8 before text is cut from them.
 */
#include "app/core/agents/git_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "app/core/config/utf8_scalars.h"

namespace app::GitHead {
namespace {

namespace fs = std::filesystem;

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool validUtf8(std::string_view s) {
    return !anyUtf8Scalar(s, [](std::int32_t c) { return c < 0; });
}

// The first `n` characters (not bytes) of valid UTF-8 text.
std::string firstCharacters(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (i < s.size() && n > 0) {
        // Steps over a lead byte, then over its continuation bytes (10xxxxxx), so a two-byte "é"
        // uses up one of `n` and is never cut in half.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return std::string(s.substr(0, i));
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so even a dangling ".git" link counts as an entry and ends the
    // climb in describe().
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> readSmallFile(const std::string& path) {
    // Checked before opening: opening some devices has effects of its own.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kMaxFileSize)
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
    // check; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // The name may have been replaced in between: check what was opened.
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxFileSize) {
        // The extra byte tells a file of exactly 4096 bytes, which is accepted, from a longer one,
        // which fills the buffer to 4097.
        char buffer[kMaxFileSize + 1];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // A file that grew past the limit meanwhile is not git's either.
        if (got <= kMaxFileSize) out = std::string(buffer, got);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> describe(const std::optional<std::string>& directory) {
    if (!directory || directory->empty() || directory->front() != '/') return std::nullopt;
    fs::path dir = fs::path(*directory).lexically_normal();
    // A path given as "/w/app/" keeps its trailing slash when normalised and has no filename;
    // without this step the repository name would come out empty.
    if (dir.has_filename() == false && dir != dir.root_path()) dir = dir.parent_path();
    std::optional<fs::path> tree;
    while (true) {
        if (exists((dir / ".git").string())) {
            tree = dir;
            break;
        }
        const fs::path parent = dir.parent_path();
        // The root is its own parent, which ends the climb.
        if (parent == dir) return std::nullopt;
        dir = parent;
    }
    std::string name = tree->filename().string();
    fs::path gitDir = *tree / ".git";
    if (!isDirectory(gitDir.string())) {
        // A linked worktree or a submodule: ".git" names the git directory.
        const auto text = readSmallFile(gitDir.string());
        if (!text || !validUtf8(*text)) return std::nullopt;
        std::string_view first;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (!line.empty()) {
                first = line;
                break;
            }
        }
        constexpr std::string_view prefix = "gitdir: ";
        if (first.substr(0, prefix.size()) != prefix) return std::nullopt;
        const fs::path target(std::string(first.substr(prefix.size())));
        // A relative target counts from the tree: in "/w/app/lib", "gitdir: ../.git/modules/lib"
        // becomes "/w/app/.git/modules/lib".
        gitDir = (target.is_absolute() ? target : *tree / target).lexically_normal();
        if (!gitDir.has_filename()) gitDir = gitDir.parent_path();
        // A linked worktree is named after its main repository: "/w/app/.git/worktrees/fix" gives
        // "app". A submodule keeps its own folder name.
        if (gitDir.parent_path().filename() == "worktrees")
            name = gitDir.parent_path().parent_path().parent_path().filename().string();
    }
    const auto head = readSmallFile((gitDir / "HEAD").string());
    if (!head || !validUtf8(*head)) return std::nullopt;
    const std::string_view content = trimmed(*head);
    constexpr std::string_view ref = "ref: refs/heads/";
    // "ref: refs/heads/feature/x" gives "feature/x"; a detached HEAD holds a commit id instead,
    // shown by its first seven characters.
    const std::string branch = content.substr(0, ref.size()) == ref ? std::string(content.substr(ref.size()))
                                                                     : firstCharacters(content, 7);
    return name + "/" + branch;
}

}  // namespace app::GitHead
