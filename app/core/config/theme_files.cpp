// The theme side of the Ghostty reader: theme names per appearance, where a
// theme's file is, the list of themes and a theme's colours.
#include <algorithm>
#include <set>
#include <system_error>

#include "app/core/config/config_text.h"
#include "app/core/config/ghostty_config_loader.h"
#include "app/core/finding/go_directory.h"
#include "app/core/finding/natural_order.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a failed lookup, such as a folder that may not be searched, from
// throwing; it counts as absent.
bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A folder given relative (or not at all) is no folder: theme names are
// never looked up in the current folder.
std::optional<fs::path> absoluteFolder(const std::optional<fs::path>& folder) {
    if (!folder || !folder->is_absolute()) return std::nullopt;
    return folder;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sortUnique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

// Takes a plain name for both appearances, or a comma-separated list with one name per appearance.
// With "light:Day, dark:Night" and `dark` true, the piece " dark:Night" is trimmed, matches the
// prefix and gives "Night". The first matching piece wins; a list without the wanted appearance
// gives none.
std::optional<std::string> GhosttyConfigLoader::themeName(const std::optional<std::string>& value, bool dark) {
    if (!value || value->empty()) return std::nullopt;
    if (value->find("light:") == std::string::npos && value->find("dark:") == std::string::npos) return *value;
    const std::string_view prefix = dark ? "dark:" : "light:";
    std::string_view rest = *value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // Without a further comma the rest becomes empty, which ends the loop after this piece.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty()) continue;
        const std::string_view item = trimConfigBlanks(piece);
        if (item.substr(0, prefix.size()) == prefix) return std::string(trimConfigBlanks(item.substr(prefix.size())));
    }
    return std::nullopt;
}

// An absolute path is taken as it stands. Any other name is tried in the user's folder, then the
// app's own, then the bundled one, so a user's file hides a theme of the same name further down.
std::optional<fs::path> GhosttyConfigLoader::themeFile(const std::string& name) const {
    if (!name.empty() && name.front() == '/') return fs::path(name);
    // A name that is no single folder entry names nothing: no climbing out
    // of the theme folders, and no folder read as a theme.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    if (const auto user = absoluteFolder(xdg / "ghostty/themes"); user && existsAt(*user / name)) return *user / name;
    if (const auto own = absoluteFolder(orvaneThemes); own && existsAt(*own / name)) return *own / name;
    // The last folder is not checked for the file: a path returned from here may name nothing, so
    // callers test it themselves, as readTheme does.
    if (const auto ghostty = absoluteFolder(bundledThemes)) return *ghostty / name;
    return std::nullopt;
}

// False means that no such file exists, which themeColors reports as an unresolved name; an error
// means the file is there but reading it failed. Whatever is read lands in `map`.
Result<bool> GhosttyConfigLoader::readTheme(const std::string& name, ConfigMap& map) const {
    const std::optional<fs::path> file = themeFile(name);
    if (!file || !existsAt(*file)) return false;
    std::vector<fs::path> files, stack;
    Result<void> done = read(*file, map, files, stack);
    if (!done.ok()) return done.error();
    return true;
}

// The folders in the order themeFile searches them; keep the two in step.
std::vector<fs::path> GhosttyConfigLoader::themeFolders() const {
    std::vector<fs::path> out;
    for (const std::optional<fs::path>& folder :
         {absoluteFolder(xdg / "ghostty/themes"), absoluteFolder(orvaneThemes), absoluteFolder(bundledThemes)})
        if (folder) out.push_back(*folder);
    return out;
}

std::string GhosttyConfigLoader::noThemesText() const {
    const std::vector<fs::path> folders = themeFolders();
    if (folders.empty()) return "No themes found.";
    std::string text = "No themes found. Themes are read from ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Three folders come out as "A, B and C", two as "A and B".
        if (i) text += i + 1 == folders.size() ? " and " : ", ";
        text += abbreviateTilde(folders[i].string(), home.string());
    }
    return text + ".";
}

// Lists the folders in lookup order and sorts only within each, so user themes stay ahead of the
// app's own and the bundled ones. A name found in several folders appears once, with the source
// that themeFile would pick.
std::vector<ThemeListing> GhosttyConfigLoader::themes() const {
    std::vector<ThemeListing> out;
    std::set<std::string> listed;
    const std::pair<std::optional<fs::path>, ThemeListing::Source> folders[] = {
        {absoluteFolder(xdg / "ghostty/themes"), ThemeListing::Source::user},
        {absoluteFolder(orvaneThemes), ThemeListing::Source::orvane},
        {absoluteFolder(bundledThemes), ThemeListing::Source::ghostty},
    };
    for (const auto& [folder, source] : folders) {
        if (!folder) continue;
        std::vector<std::string> names;
        std::error_code ec;
        // A missing or unreadable folder sets `ec` and adds nothing; an error midway ends this
        // folder but keeps the names already found.
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.empty() || name.front() == '.') continue;
            if (listed.count(name)) continue;
            names.push_back(std::move(name));
        }
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; });
        for (std::string& name : names) {
            // The insertion copies the name, so it must precede the move on the next line.
            listed.insert(name);
            out.push_back({std::move(name), source});
        }
    }
    return out;
}

// Resolves the value once per appearance. A plain name is thus read twice and, if missing, noted
// twice, which is why the unresolved names are made unique at the end.
Result<ThemeColours> GhosttyConfigLoader::themeColors(std::string_view value) const {
    ThemeColours out;
    const std::optional<std::string> theme = std::string(value);
    for (const bool dark : {false, true}) {
        // A fresh map each time keeps the light theme's entries out of the dark colours. It stays
        // empty when there is no name or no file.
        ConfigMap map;
        if (const std::optional<std::string> name = themeName(theme, dark)) {
            Result<bool> found = readTheme(*name, map);
            if (!found.ok()) return found.error();
            if (!*found) out.unresolved.push_back(*name);
        }
        (dark ? out.dark : out.light) = colors(map);
    }
    sortUnique(out.unresolved);
    return out;
}

}  // namespace app
