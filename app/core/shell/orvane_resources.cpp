/*
 * Turns a resource name into an ordered list of paths and returns the first one that exists. The
 * root folders are gathered afresh for each url call and passed to find, which gets the list from
 * candidates and only then asks the disk. Since the order of the list decides which copy wins,
 * reordering roots or packages changes what the app loads.
 */
#include "app/core/shell/orvane_resources.h"

#include <cstdlib>
#include <set>
#include <system_error>

#ifndef ORVANE_INSTALL_PREFIX
#define ORVANE_INSTALL_PREFIX "/usr/local"
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

// Compares paths by their normalised text, so /opt/a/../b and /opt/b count as one; links are not
// resolved. The set spots repeats while the vector keeps the order.
void addOnce(std::vector<fs::path>& list, std::set<fs::path>& seen, fs::path place) {
    place = place.lexically_normal();
    if (!place.empty() && place.is_absolute() && seen.insert(place).second) list.push_back(std::move(place));
}

}  // namespace

std::vector<fs::path> OrvaneResources::roots() {
    std::vector<fs::path> roots;
    std::set<fs::path> seen;
    if (const char* named = std::getenv(kEnvironment); named && named[0] == '/') addOnce(roots, seen, named);
    std::error_code ec;
    // The link leads to the running binary. If it cannot be read, the error code keeps this from
    // throwing and the other roots still serve.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) {
        addOnce(roots, seen, exe.parent_path());
        // For /opt/orvane/bin/orvane this adds /opt/orvane/share/orvane.
        addOnce(roots, seen, exe.parent_path().parent_path() / "share/orvane");
    }
    // With the default prefix and a binary in /usr/local/bin, this repeats the entry above and is
    // dropped.
    addOnce(roots, seen, fs::path(ORVANE_INSTALL_PREFIX) / "share/orvane");
    return roots;
}

std::optional<fs::path> OrvaneResources::url(const std::string& name, const std::optional<std::string>& extension,
                                             const std::optional<std::string>& subdirectory) {
    return find(roots(), name, extension, subdirectory);
}

std::optional<fs::path> OrvaneResources::find(const std::vector<fs::path>& roots, const std::string& name,
                                              const std::optional<std::string>& extension,
                                              const std::optional<std::string>& subdirectory) {
    for (const fs::path& candidate : candidates(roots, name, extension, subdirectory)) {
        // With an error code, a place that cannot be examined counts as absent and the search goes
        // on.
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::vector<fs::path> OrvaneResources::candidates(const std::vector<fs::path>& roots, const std::string& name,
                                                  const std::optional<std::string>& extension,
                                                  const std::optional<std::string>& subdirectory) {
    // A name that climbs out of the resource folders is no resource.
    const fs::path relative = fs::path(subdirectory.value_or("")) / (extension ? name + "." + *extension : name);
    // Joining an absolute path to a root would replace the root altogether.
    if (name.empty() || relative.is_absolute()) return {};
    // Any ".." part is refused, even in a/../b, which would stay inside.
    for (const fs::path& part : relative)
        if (part == "..") return {};

    // All roots come before any package, so a file in the second root wins over one in the first
    // root's packages. Two separate roots give 2 + 6 places and so 16 candidates.
    std::vector<fs::path> places = roots;
    std::set<fs::path> tried(roots.begin(), roots.end());
    for (const fs::path& root : roots)
        for (const char* package : {"Orvane_Orvane.bundle", "Resources/Orvane_Orvane.bundle", "Orvane_Orvane.resources"})
            if (tried.insert(root / package).second) places.push_back(root / package);
    std::vector<fs::path> list;
    for (const fs::path& place : places) {
        list.push_back(place / relative);
        list.push_back(place / "Resources" / relative);
    }
    return list;
}

}  // namespace app
