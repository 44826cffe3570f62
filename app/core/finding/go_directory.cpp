/*
 * Turns a typed path into one of three outcomes: a refusal message, bytes for the focused pane, or
 * a directory for a new tab. A local path is expanded, checked to be an existing directory and
 * abbreviated again for typing; a remote path skips these steps. Nothing is opened or typed here,
 * as the plan is only returned to the caller.
 */
#include "app/core/finding/go_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/core/finding/shell_quote.h"

namespace app {

bool isKnownShell(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kShells = {"sh",  "bash", "zsh", "dash",
                                                                "ksh", "mksh", "ash", "yash"};
    for (std::string_view s : kShells)
        if (name == s) return true;
    return false;
}

std::string expandTilde(std::string_view path, const std::string& home) {
    if (path.empty() || path[0] != '~') return std::string(path);
    const std::size_t slash = path.find('/');
    // In "~ann/src" the slash is at 4, so the 3 characters after the tilde are the user; "~" and
    // "~/src" give an empty user, which means `home`.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    if (user.empty()) return home + std::string(rest);

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const std::string name(user);
    // An unknown user makes getpwnam_r return 0 with `found` null, so both are tested. `pw_dir`
    // points into `buffer` and must be copied before returning.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::string(path);
    return std::string(found->pw_dir) + std::string(rest);
}

std::string abbreviateTilde(const std::string& path, const std::string& home) {
    if (home.empty() || home == "/") return path;
    if (path == home) return "~";
    // The "/" test keeps "/home/annex" from becoming "~ex" when home is "/home/ann".
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

GoDirectory planGoDirectory(std::string_view path, bool remote, const std::string& home, bool shellPane) {
    std::string target(path);
    std::string typed(path);
    if (!remote) {
        target = expandTilde(path, home);
        std::error_code ec;
        // With an error code, a failed lookup yields false instead of throwing, and is refused
        // like a missing folder.
        if (!std::filesystem::is_directory(target, ec)) return {GoDirectory::Action::refuse, kChooseExistingDirectory};
        typed = abbreviateTilde(target, home);
    }
    if (shellPane && !hasControlCharacters(typed)) {
        // Ctrl-E Ctrl-U first: whatever was typed on the line goes away.
        return {GoDirectory::Action::type, "\x05\x15" "cd " + shellQuotedPath(typed) + "\r"};
    }
    return {GoDirectory::Action::newTab, target};
}

}  // namespace app
