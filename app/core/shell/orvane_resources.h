// Where the app's own files (its themes folder, the symbol fonts, images)
// are found, whichever way the program was installed. Never in the current
// folder: a file there could pose as one of the app's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

class OrvaneResources {
  public:
    // The environment variable that names a resource folder to search first.
    static constexpr const char* kEnvironment = "ORVANE_RESOURCES";

    // The folders searched, in order, each once: the folder ORVANE_RESOURCES
    // names (when absolute), the executable's folder, "share/orvane" beside
    // the executable's folder, and "share/orvane" under the install prefix.
    static std::vector<std::filesystem::path> roots();

    // The first match of name (plus "." and the extension when given) in
    // the subfolder, first in each root itself and then in the packages
    // "Orvane_Orvane.bundle", "Resources/Orvane_Orvane.bundle" and
    // "Orvane_Orvane.resources" inside the roots; each place is asked as
    // given and then under its "Resources" folder. None when nothing has it.
    static std::optional<std::filesystem::path> url(const std::string& name,
                                                    const std::optional<std::string>& extension = std::nullopt,
                                                    const std::optional<std::string>& subdirectory = std::nullopt);
    static std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& roots,
                                                     const std::string& name,
                                                     const std::optional<std::string>& extension,
                                                     const std::optional<std::string>& subdirectory);
    // Every place `find` asks, in its order, whether anything is there or
    // not; empty for a name that climbs out of the folders.
    static std::vector<std::filesystem::path> candidates(const std::vector<std::filesystem::path>& roots,
                                                         const std::string& name,
                                                         const std::optional<std::string>& extension,
                                                         const std::optional<std::string>& subdirectory);
};

}  // namespace app
