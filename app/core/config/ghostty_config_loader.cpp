/*
 * Collects Ghostty settings from up to four candidate files and the files they include, then works
 * out a light and a dark set of colours. Files are merged into one key-to-text map in which a
 * later value replaces an earlier one, so reading order decides precedence. Values are converted
 * only after these files are read; a font size or colour that does not parse is passed over, while
 * an unreadable file or too many files fails the import.
 */
#include "app/core/config/ghostty_config_loader.h"

#include <algorithm>
#include <system_error>

#include "app/core/config/config_file_read.h"
#include "app/core/config/config_folder.h"
#include "app/core/config/config_text.h"
#include "app/core/shell/orvane_resources.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// Standardized, with symbolic links resolved as far as the path exists.
fs::path resolved(const fs::path& file) {
    // Links are resolved so that two paths to one file compare equal, which the include check in
    // read relies on.
    std::error_code ec;
    fs::path out = fs::weakly_canonical(file, ec);
    if (ec) out = file.lexically_normal();
    return out;
}

bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

const std::string* valueOf(const GhosttyConfigLoader::ConfigMap& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

std::optional<std::string_view> optionalValue(const GhosttyConfigLoader::ConfigMap& map, std::string_view key) {
    const std::string* v = valueOf(map, key);
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
}

}  // namespace

GhosttyConfigLoader GhosttyConfigLoader::forCurrentUser() {
    GhosttyConfigLoader loader;
    loader.home = currentHome();
    // Derived from home, so home must be set first.
    loader.xdg = xdgConfigHome(loader.home);
    loader.bundledThemes = fs::path(kGhosttyThemes);
    loader.orvaneThemes = OrvaneResources::url("themes");
    return loader;
}

std::optional<Colour> GhosttyConfigLoader::hex(std::optional<std::string_view> text) { return parseHexColour(text); }

// Includes are only collected here; read opens them once this text is done, so their values win
// even over lines below the include.
void GhosttyConfigLoader::parse(std::string_view text, ConfigMap& map, std::vector<std::string>& includes) {
    for (std::string_view raw : configLines(text)) {
        const std::string_view line = trimConfigBlanks(raw);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimConfigBlanks(line.substr(0, eq));
        std::string_view value = trimConfigBlanks(line.substr(eq + 1));
        // The size test keeps a lone quote, which is both first and last, from counting as a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key == "config-file") {
            includes.emplace_back(value);
        } else if (key == "palette") {
            std::string_view rest = value;
            while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
            if (rest.empty()) continue;
            // "4=#aabbcc" splits into index 4 and colour "#aabbcc", stored under "palette.4" for
            // colors to look up.
            const std::size_t split = rest.find('=');
            const std::string_view indexText = rest.substr(0, split);
            const std::string_view colour = split == std::string_view::npos ? indexText : rest.substr(split + 1);
            const auto index = parseDecimalInteger(trimConfigBlanks(indexText));
            if (!index || *index < 0 || *index > 15) continue;
            map["palette." + std::to_string(*index)] = std::string(colour);
        } else {
            map[std::string(key)] = std::string(value);
        }
    }
}

Result<void> GhosttyConfigLoader::read(const fs::path& file, ConfigMap& map, std::vector<fs::path>& files,
                                       std::vector<fs::path>& stack) const {
    const fs::path path = resolved(file);
    // The stack holds the chain of files now being read: if a includes b and b includes a, the
    // second a is skipped without error. A file included twice side by side is read and listed
    // twice, and both count towards the limit.
    if (std::find(stack.begin(), stack.end(), path) != stack.end()) return {};
    if (files.size() >= kFileLimit) return GhosttyConfigError::tooManyIncludes();
    Result<std::string> text = readConfigFile(path);
    if (!text.ok()) return GhosttyConfigError::unreadable(path.string());
    files.push_back(path);
    std::vector<std::string> includes;
    parse(*text, map, includes);

    stack.push_back(path);
    for (std::string include : includes) {
        // The "?" goes before the tilde is expanded, so "?~/x" works. It excuses only a file that
        // does not exist; one that exists but cannot be read still fails.
        const bool optional = !include.empty() && include.front() == '?';
        if (optional) include.erase(0, 1);
        include = expandTilde(include);
        // Relative includes start from the folder of the resolved file, so for a linked
        // configuration that is the link target's folder.
        const fs::path target = !include.empty() && include.front() == '/' ? fs::path(include)
                                                                           : path.parent_path() / include;
        if (optional && !existsAt(target)) continue;
        Result<void> done = read(target, map, files, stack);
        if (!done.ok()) {
            stack.pop_back();
            return done;
        }
    }
    stack.pop_back();
    return {};
}

GhosttyColors GhosttyConfigLoader::colors(const ConfigMap& map) {
    GhosttyColors c;
    c.foreground = hex(optionalValue(map, "foreground"));
    c.background = hex(optionalValue(map, "background"));
    c.cursor = hex(optionalValue(map, "cursor-color"));
    c.selectionForeground = hex(optionalValue(map, "selection-foreground"));
    c.selectionBackground = hex(optionalValue(map, "selection-background"));
    // A slot with no valid colour keeps the value GhosttyColors gave it.
    for (int i = 0; i < 16; ++i)
        if (auto colour = hex(optionalValue(map, "palette." + std::to_string(i)))) c.palette[i] = *colour;
    return c;
}

Result<GhosttyImport> GhosttyConfigLoader::load() const {
    ConfigMap map;
    GhosttyImport result;
    // Ghostty's own folder on the other platform; kept so a home shared with
    // it is read the same way.
    const fs::path support = home / "Library/Application Support/com.mitchellh.ghostty";
    // One map serves all candidates, so for a key set in several the last file read wins;
    // result.files is shared too, so the file limit covers them together.
    for (const fs::path& candidate : {xdg / "ghostty/config.ghostty", xdg / "ghostty/config",
                                      support / "config.ghostty", support / "config"}) {
        // Never a file of the current folder.
        if (!candidate.is_absolute() || !existsAt(candidate)) continue;
        std::vector<fs::path> stack;
        Result<void> done = read(candidate, map, result.files, stack);
        if (!done.ok()) return done.error();
    }
    if (result.files.empty()) return GhosttyConfigError::notFound();

    GhosttyTerminalSettings& s = result.settings;
    if (const std::string* family = valueOf(map, "font-family"); family && !family->empty()) s.fontFamily = *family;
    if (const std::string* size = valueOf(map, "font-size")) {
        // A size outside 6 to 72 leaves the setting as it was; "nan" parses but fails both
        // comparisons.
        if (auto points = parseConfigNumber(*size); points && *points >= 6 && *points <= 72) s.fontSize = *points;
    }
    if (const std::string* style = valueOf(map, "cursor-style")) s.cursorStyle = GhosttyTerminalSettings::cursorShape(*style);
    if (const std::string* blink = valueOf(map, "cursor-style-blink")) {
        const std::string lower = asciiLower(*blink);
        if (lower == "true") s.cursorBlink = true;
        if (lower == "false") s.cursorBlink = false;
    }

    const std::optional<std::string> theme =
        valueOf(map, "theme") ? std::optional<std::string>(*valueOf(map, "theme")) : std::nullopt;
    // Each pass starts from the theme and lays the configuration's own keys over it: a theme
    // background of #000000 with a configured #112233 gives 0x112233. A theme that is not found is
    // listed, not treated as an error.
    for (const bool dark : {false, true}) {
        ConfigMap themed;
        if (const std::optional<std::string> name = themeName(theme, dark)) {
            Result<bool> found = readTheme(*name, themed);
            if (!found.ok()) return found.error();
            if (!*found) result.unresolvedThemes.push_back(*name);
        }
        for (const auto& [key, value] : map)
            if (key != "theme") themed[key] = value;
        (dark ? s.dark : s.light) = colors(themed);
    }
    // One name may be missing in both passes; unique drops only neighbours, so the sort must come
    // first.
    std::sort(result.unresolvedThemes.begin(), result.unresolvedThemes.end());
    result.unresolvedThemes.erase(std::unique(result.unresolvedThemes.begin(), result.unresolvedThemes.end()),
                                  result.unresolvedThemes.end());
    return result;
}

}  // namespace app
