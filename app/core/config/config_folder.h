// The user's home and configuration folders as the configuration file and
// the Ghostty reader find them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app {

// HOME when set and absolute, else the password database's entry.
std::filesystem::path currentHome();
// The home folder of a named user; none when there is no such user.
std::optional<std::filesystem::path> homeOfUser(const std::string& user);

// XDG_CONFIG_HOME when it is set to an absolute path, else ".config" in
// `home`. A relative value is ignored, as the XDG rules say: it would make
// the file depend on the current folder.
std::filesystem::path xdgConfigHome(const std::filesystem::path& home);

// A leading "~" ("~" alone, "~/…" or "~user…") expanded as a shell does;
// any other text, or an unknown user, unchanged.
std::string expandTilde(const std::string& text);

}  // namespace app
