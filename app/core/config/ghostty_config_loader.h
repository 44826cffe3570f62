// Reading Ghostty's configuration and theme files (read only): the import of
// a user's Ghostty terminal look, the theme list, and a theme's colours. The
// same line format, colour rules and theme lookup serve the app's own
// configuration file's "theme" key.
//
// The loader keeps nothing between calls; every call reads the files anew
// and may run on any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/ghostty_settings.h"
#include "support/result.h"

namespace app {

struct GhosttyImport {
    GhosttyTerminalSettings settings;
    // Every configuration file read, resolved, in reading order.
    std::vector<std::filesystem::path> files;
    // Theme names no file answered, each once, sorted by code point.
    std::vector<std::string> unresolvedThemes;
};

struct ThemeListing {
    enum class Source { user, orvane, ghostty };
    std::string name;
    Source source = Source::user;
    friend bool operator==(const ThemeListing&, const ThemeListing&) = default;
};

struct ThemeColours {
    GhosttyColors light;
    GhosttyColors dark;
    std::vector<std::string> unresolved;
};

class GhosttyConfigLoader {
  public:
    // Keys as written; palette entries under "palette.<index>".
    using ConfigMap = std::map<std::string, std::string, std::less<>>;
    // Files read into one list, includes counted.
    static constexpr std::size_t kFileLimit = 32;
    // Where Debian's packaging of Ghostty puts its themes.
    static constexpr const char* kGhosttyThemes = "/usr/share/ghostty/themes";

    std::filesystem::path home;
    std::filesystem::path xdg;
    std::optional<std::filesystem::path> bundledThemes;
    std::optional<std::filesystem::path> orvaneThemes;

    // The current user's home and configuration folders, the app's own
    // "themes" resource folder and Ghostty's installed themes.
    static GhosttyConfigLoader forCurrentUser();

    Result<GhosttyImport> load() const;
    std::vector<ThemeListing> themes() const;
    // The folders `themes` lists, in its order: the user's, the app's own
    // (when the app found it) and Ghostty's.
    std::vector<std::filesystem::path> themeFolders() const;
    // What an empty theme list says: that there are none, and where they
    // are looked for (the home folder written as "~").
    std::string noThemesText() const;
    Result<ThemeColours> themeColors(std::string_view value) const;

    static std::optional<Colour> hex(std::optional<std::string_view> text);
    static std::optional<std::string> themeName(const std::optional<std::string>& value, bool dark);
    std::optional<std::filesystem::path> themeFile(const std::string& name) const;

    // One file's lines into the map; its includes in line order.
    static void parse(std::string_view text, ConfigMap& map, std::vector<std::string>& includes);
    // One file and, after it, its includes; `stack` holds the files being
    // read further up the chain.
    Result<void> read(const std::filesystem::path& file, ConfigMap& map, std::vector<std::filesystem::path>& files,
                      std::vector<std::filesystem::path>& stack) const;
    static GhosttyColors colors(const ConfigMap& map);

  private:
    // A theme name read into its own map; false when no file answers it.
    Result<bool> readTheme(const std::string& name, ConfigMap& map) const;
};

}  // namespace app
