/*
 * Links the bundled command line tool into a home folder and decides when to offer that. offerDue
 * joins the checks: the build offers installs, the tool is bundled, the link is missing or points
 * elsewhere, and the offer was not declined for this version. installWithoutPrivileges makes the
 * link and replaces nothing but another symbolic link.
 */
#include "app/core/cli_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/core/app_version.h"
#include "app/core/orvane_resources.h"

#ifndef ORVANE_OFFERS_CLI_INSTALL
// On unless the build defines it; a build that sets it to 0 makes offerDue answer false.
#define ORVANE_OFFERS_CLI_INSTALL 1
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

// Works on the text alone and follows no links: "/a/b/../c/" becomes "/a/c". The size test keeps
// "/" from becoming empty.
std::string standardizedPath(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isExecutableTool(const std::string& path) {
    struct stat st {};
    // A folder can pass the X_OK test too, so the regular file test has to come with it.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

Error installFailure(const std::string& what, const std::string& path, int err) {
    return Error(what + " " + path + ": " + std::strerror(err), err);
}

}  // namespace

bool CLIInstaller::offersInstall() {
    return ORVANE_OFFERS_CLI_INSTALL != 0;
}

std::string CLIInstaller::appVersion() {
    return kAppVersion.empty() ? "unknown" : std::string(kAppVersion);
}

std::string CLIInstaller::installPath(const std::string& home) {
    return (fs::path(home) / ".local/bin/orvane").string();
}

std::optional<std::string> CLIInstaller::bundledCLIPath() {
    std::optional<fs::path> found = OrvaneResources::url("orvane");
    if (!found) return std::nullopt;
    return found->string();
}

// A relative target counts from the link's own folder, not the current one: "../x/orvane" in
// /h/.local/bin/orvane means /h/.local/x/orvane.
std::string CLIInstaller::standardizedSymlinkDestination(const std::string& destination,
                                                         const std::string& linkPath) {
    if (!destination.empty() && destination.front() == '/') return standardizedPath(destination);
    return standardizedPath(fs::path(linkPath).parent_path() / destination);
}

bool CLIInstaller::needsInstall(const std::string& sourcePath, const std::string& installPath) {
    if (!isExecutableTool(sourcePath)) return false;
    struct stat st {};
    // A dangling link is nothing: following it finds no file.
    if (::stat(installPath.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    std::error_code ec;
    const fs::path destination = fs::read_symlink(installPath, ec);
    if (ec) return false;  // a file or folder of the person's own
    // A relative source is anchored at the current folder, so that it can equal an absolute link
    // target.
    const std::string source = fs::path(sourcePath).is_absolute()
                                   ? standardizedPath(sourcePath)
                                   : standardizedPath(fs::current_path(ec) / sourcePath);
    return standardizedSymlinkDestination(destination.string(), installPath) != source;
}

bool CLIInstaller::canReplace(const std::string& installPath) {
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link still counts as a link. An error other
    // than a missing path means no.
    if (::lstat(installPath.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return S_ISLNK(st.st_mode);
}

Result<void> CLIInstaller::installWithoutPrivileges(const std::string& sourcePath,
                                                    const std::string& installPath) {
    const fs::path folder = fs::path(installPath).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error("Could not create " + folder.string() + ": " + ec.message(), ec.value());
    struct stat st {};
    if (::lstat(installPath.c_str(), &st) == 0) {
        // lstat succeeded and left no error code, so EEXIST supplies the reason.
        if (!S_ISLNK(st.st_mode)) return installFailure("Will not replace", installPath, EEXIST);
        // ENOENT means the link went away by itself, which is just as good.
        if (::unlink(installPath.c_str()) != 0 && errno != ENOENT)
            return installFailure("Could not remove", installPath, errno);
    }
    // symlink() never replaces: whatever appeared meanwhile stays and the
    // install fails instead.
    if (::symlink(sourcePath.c_str(), installPath.c_str()) != 0)
        return installFailure("Could not link", installPath, errno);
    return {};
}

bool CLIInstaller::offerDue(const UserDefaults& defaults,
                            const std::optional<std::string>& sourcePath,
                            const std::string& installPath) {
    if (!offersInstall() || !sourcePath) return false;
    if (!needsInstall(*sourcePath, installPath)) return false;
    // Declining holds for one version; after an update the texts differ and the offer is due
    // again.
    return defaults.string(kDeclinedVersionKey) != appVersion();
}

}  // namespace app
