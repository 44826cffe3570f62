// Makes the command-line tool `orvane` that ships with the app reachable from
// any terminal: a symbolic link in the person's own ~/.local/bin, pointing at
// the shipped tool. Only a link (or nothing) there is ever replaced; a file
// or folder the person put there is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/user_defaults.h"
#include "support/result.h"

namespace app {

class CLIInstaller {
  public:
    // The user default that holds the app version at which the person chose
    // "Not Now".
    static constexpr const char* kDeclinedVersionKey = "orvaneCLIPromptDeclinedVersion";

    // Whether the app offers the link at launch (a build setting).
    static bool offersInstall();
    static std::string appVersion();
    // "~/.local/bin/orvane" under `home`.
    static std::string installPath(const std::string& home);
    // The tool among the app's files ("orvane" beside the app or in its
    // resource folders); none when this build ships none. Only a file of
    // its own counts: never a symbolic link (an earlier install's link in
    // the app's folder points elsewhere) nor the install path itself (an
    // app installed into ~/.local/bin finds its own link there).
    static std::optional<std::string> bundledCLIPath(const std::string& installPath);
    // The first of `candidates` that may be the shipped tool, as above.
    static std::optional<std::string> bundledTool(const std::vector<std::filesystem::path>& candidates,
                                                  const std::string& installPath);

    // A link's destination as an absolute path: a relative one is read
    // against the link's folder; "." and ".." are resolved without following
    // links.
    static std::string standardizedSymlinkDestination(const std::string& destination,
                                                      const std::string& linkPath);
    // True when the source is an executable file and the install path holds
    // nothing (a dangling link counts as nothing) or a link to anything else.
    static bool needsInstall(const std::string& sourcePath, const std::string& installPath);

    enum class State {
        installed,     // a link to the source
        notInstalled,  // nothing, or a link to something else
        otherFile,     // a file or folder of the person's own, never replaced
    };
    // What the install path holds, for the settings page.
    static State state(const std::string& sourcePath, const std::string& installPath);
    // Nothing there, or a symbolic link.
    static bool canReplace(const std::string& installPath);
    // Makes the folder, removes a link already there and links to the
    // source. Anything but a link at the install path is never removed, and
    // a source that is a link or the install path itself is refused (the
    // link would point at itself).
    static Result<void> installWithoutPrivileges(const std::string& sourcePath,
                                                 const std::string& installPath);

    // Whether the launch offer is due: it is on, the tool ships, the link
    // needs installing and the person has not declined at this version.
    static bool offerDue(const UserDefaults& defaults, const std::optional<std::string>& sourcePath,
                         const std::string& installPath);
};

}  // namespace app
