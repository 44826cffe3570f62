/*
 * Manages the symbolic link that makes the shipped tool reachable from a terminal.
 * bundledCLIPath() finds the tool, needsInstall() and state() compare the link with it, and
 * installWithoutPrivileges() creates the link. A link's destination is compared as normalised
 * text, without following further links. No result is cached, so an earlier answer may be outdated
 * by the time of the install, which therefore makes its own checks.
 */
#include "app/core/shell/cli_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/core/shell/app_version.h"
#include "app/core/shell/orvane_resources.h"

#ifndef ORVANE_OFFERS_CLI_INSTALL
// A build can define this as 0 to silence offerDue(); the install functions do not look at it.
#define ORVANE_OFFERS_CLI_INSTALL 1
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

std::string standardizedPath(const fs::path& path) {
    // Normalising keeps a trailing slash, so "/a/b/../c/" becomes "/a/c/" and the loop cuts it to
    // "/a/c". The size check preserves the root "/".
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Relative paths are read against the current folder, as the system would.
std::string absoluteStandardized(const fs::path& path) {
    if (path.is_absolute()) return standardizedPath(path);
    std::error_code ec;
    return standardizedPath(fs::current_path(ec) / path);
}

bool isExecutableTool(const std::string& path) {
    // The regular-file test is needed because folders can pass the X_OK check as well.
    struct stat st {};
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

std::optional<std::string> CLIInstaller::bundledCLIPath(const std::string& installPath) {
    return bundledTool(OrvaneResources::candidates(OrvaneResources::roots(), "orvane", std::nullopt, std::nullopt),
                       installPath);
}

std::optional<std::string> CLIInstaller::bundledTool(const std::vector<fs::path>& candidates,
                                                     const std::string& installPath) {
    struct stat installed {};
    // lstat() describes a link itself rather than its target. The shipped tool is therefore not
    // ruled out below merely because an installed link points to it.
    const bool somethingInstalled = ::lstat(installPath.c_str(), &installed) == 0;
    const std::string install = absoluteStandardized(installPath);
    for (const fs::path& candidate : candidates) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) continue;
        // A link, or the install path itself, is passed over: the tool may
        // still come later in the list.
        if (S_ISLNK(st.st_mode)) continue;
        if (absoluteStandardized(candidate) == install) continue;
        // Equal device and inode numbers mean the same file under another spelling, such as
        // through a linked folder, which the text comparison above cannot see.
        if (somethingInstalled && st.st_dev == installed.st_dev && st.st_ino == installed.st_ino) continue;
        return candidate.string();
    }
    return std::nullopt;
}

std::string CLIInstaller::standardizedSymlinkDestination(const std::string& destination,
                                                         const std::string& linkPath) {
    if (!destination.empty() && destination.front() == '/') return standardizedPath(destination);
    // For the link /h/.local/bin/orvane, the destination "../share/orvane" becomes
    // /h/.local/share/orvane.
    return standardizedPath(fs::path(linkPath).parent_path() / destination);
}

bool CLIInstaller::needsInstall(const std::string& sourcePath, const std::string& installPath) {
    // Comes first so that a missing or non-executable source does not lead to a link that cannot
    // run.
    if (!isExecutableTool(sourcePath)) return false;
    struct stat st {};
    // A dangling link is nothing: following it finds no file.
    if (::stat(installPath.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    std::error_code ec;
    // Reached by working links, by the person's own files and by failures other than "not there",
    // such as a link loop. Reading the link tells them apart, as it fails on anything that is not
    // a link.
    const fs::path destination = fs::read_symlink(installPath, ec);
    if (ec) return false;  // a file or folder of the person's own
    return standardizedSymlinkDestination(destination.string(), installPath) != absoluteStandardized(sourcePath);
}

CLIInstaller::State CLIInstaller::state(const std::string& sourcePath, const std::string& installPath) {
    // With files and folders ruled out first, a failed read of the link below can be reported as
    // not installed.
    if (!canReplace(installPath)) return State::otherFile;
    std::error_code ec;
    const fs::path destination = fs::read_symlink(installPath, ec);
    if (ec) return State::notInstalled;
    // Only the link's text counts, so a link to the source reads as installed even if the source
    // itself has gone.
    return standardizedSymlinkDestination(destination.string(), installPath) == absoluteStandardized(sourcePath)
               ? State::installed
               : State::notInstalled;
}

bool CLIInstaller::canReplace(const std::string& installPath) {
    struct stat st {};
    // ENOTDIR means that a parent in the path is a file, so nothing can be there. Other failures,
    // such as a lack of permission, leave the contents unknown and count as not replaceable.
    if (::lstat(installPath.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return S_ISLNK(st.st_mode);
}

Result<void> CLIInstaller::installWithoutPrivileges(const std::string& sourcePath,
                                                    const std::string& installPath) {
    struct stat source {};
    if (::lstat(sourcePath.c_str(), &source) != 0) return installFailure("Could not find", sourcePath, errno);
    struct stat there {};
    const bool occupied = ::lstat(installPath.c_str(), &there) == 0;
    // Refused before anything is removed. The text comparison catches equal paths, and the inode
    // comparison catches one file reached by two different paths.
    if (absoluteStandardized(sourcePath) == absoluteStandardized(installPath) ||
        (occupied && there.st_dev == source.st_dev && there.st_ino == source.st_ino))
        return Error("Will not link " + installPath + " to itself", ELOOP);
    if (S_ISLNK(source.st_mode))
        return Error("Will not link " + installPath + " to " + sourcePath + ", which is a link itself", ELOOP);
    const fs::path folder = fs::path(installPath).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error("Could not create " + folder.string() + ": " + ec.message(), ec.value());
    struct stat st {};
    // Looked up afresh, since the path may have changed after the first lookup.
    if (::lstat(installPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return installFailure("Will not replace", installPath, EEXIST);
        // ENOENT means the link vanished in the meantime, which leaves the path free as wanted.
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
    // An unset default differs from any version, so the offer is made. Declining at 0.1.0 silences
    // it until the app's version changes.
    return defaults.string(kDeclinedVersionKey) != appVersion();
}

}  // namespace app
