/*
 * Finds home and configuration folders from the environment first, and for the home folder from
 * the password database second. A leading tilde is expanded with the same lookups.
 */
#include "app/core/config/config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace app {
namespace {

std::optional<std::filesystem::path> passwdHome(const char* name) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The lookup places the strings that entry points to in this buffer, so the path has to be
    // copied out before the buffer goes.
    std::vector<char> buffer(16384);
    const int rc = name ? ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                        : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user can give rc 0 with found left null, so both are tested.
    if (rc != 0 || !found || !entry.pw_dir) return std::nullopt;
    return std::filesystem::path(entry.pw_dir);
}

}  // namespace

std::filesystem::path currentHome() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    return passwdHome(nullptr).value_or("/");
}

std::optional<std::filesystem::path> homeOfUser(const std::string& user) { return passwdHome(user.c_str()); }

std::filesystem::path xdgConfigHome(const std::filesystem::path& home) {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    return home / ".config";
}

std::string expandTilde(const std::string& text) {
    if (text.empty() || text[0] != '~') return text;
    const std::size_t slash = text.find('/');
    // The text starts with a tilde, so a slash found is at 1 or later: "~bob/x" gives user "bob"
    // and rest "/x".
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : text.substr(slash);
    std::optional<std::filesystem::path> home = user.empty() ? std::optional(currentHome()) : homeOfUser(user);
    if (!home) return text;
    std::string base = home->string();
    // With a home of "/", "~/x" would become "//x"; "~" alone keeps the slash and gives "/".
    if (!rest.empty() && !base.empty() && base.back() == '/') base.pop_back();
    return base + rest;
}

}  // namespace app
